// The fixed file names both printer installers place: the tools and documents,
// under the USB build's names in both builds (the print-log recorders are each
// build's BuildRecord::printLogProgram, the watermark bitmaps
// vmk::kWaterMarkBitmaps). UTF-8, as the sources are; SetupAnsi makes the A form.
#pragma once

inline constexpr const char* kRegistrationTool = "VMK731L_精度校准工具.exe";
inline constexpr const char* kSampleSheet = "VMK731L_精度校准样张.pdf";
inline constexpr const char* kUserManual = "VMK731L_使用说明书.pdf";
inline constexpr const char* kAddressTool = "VMK731L_IP_Set.exe";
