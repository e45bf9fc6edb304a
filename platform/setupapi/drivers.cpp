// A device information set's install parameters and its driver lists: the
// drivers of one INF (DI_ENUMSINGLEINF with the set's DriverPath) or of the
// machine's INF folder, enumerated with their detail records.
#include <cstring>
#include <filesystem>

#include "machine/machine.h"
#include "setupapi/info_sets.h"
#include "setupapi/pnp_install.h"
#include "win32/convert.h"
#include "win32/windows.h"

namespace vmk::setupapi {
namespace {

// The drivers of an INF whose models the machine can use.
void AddDriversOf(const std::string& infPath, std::vector<DriverNode>* out) {
    // The load error is dropped on purpose. An INF that is missing or does not parse just adds no
    // drivers, so one bad file in a folder scan does not stop the others. Each driver keeps the
    // path exactly as it was passed in, so the detail call can report it and the class filter can
    // load the file again.
    DWORD error = 0;
    auto inf = Inf::Load(infPath, &error);
    if (!inf) return;
    for (InfModel& m : inf->Models()) out->push_back({std::move(m), infPath});
}

} // namespace

// Without DI_ENUMSINGLEINF: every INF of the machine's INF folder.
std::vector<DriverNode> DriversOfMachine() {
    std::vector<DriverNode> out;
    // The folder stays a Windows path so that every stored infPath looks like one; only the
    // directory walk goes through MapWindowsPath to reach the host folder.
    const std::string folder = "C:\\Windows\\inf";
    // With the error_code overload, a folder that cannot be opened yields an empty list instead of
    // throwing.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(machine::MapWindowsPath(folder), ec)) {
        const std::string name = e.path().filename().string();
        // The suffix test ignores case and needs at least one character before ".inf", so "A.INF"
        // is taken and a file named just ".inf" is skipped. The host name is converted back to
        // ANSI because Inf::Load takes an ANSI path and converts it again.
        if (name.size() > 4 && EqualNoCaseAscii(name.substr(name.size() - 4), ".inf"))
            AddDriversOf(folder + "\\" + win32::Utf8ToAnsi(name), &out);
    }
    return out;
}

namespace {

// True when any of the node's hardware ids equals id, ignoring ASCII case; a node without an id
// list matches nothing.
bool HasId(const DeviceFunction& node, const std::string& id) {
    if (!node.hardwareIds) return false;
    for (const std::string& h : *node.hardwareIds)
        if (EqualNoCaseAscii(h, id)) return true;
    return false;
}

// Sets the thread's last error and returns false, so BOOL entry points can write "return
// Fail(code)".
bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

// The set and the element the call names (element null for the set itself).
InfoSet* SetFor(HDEVINFO h, PSP_DEVINFO_DATA data, SetElement** element) {
    // Callers hold SetsMutex. On a bad handle, *element is not written, which is why every caller
    // sets its element to null before calling.
    InfoSet* set = FindSet(h);
    if (!set) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    *element = nullptr;
    // A null SP_DEVINFO_DATA means the call is about the whole set; a non-null one must name an
    // element of this set.
    if (data) {
        *element = ElementOf(set, data);
        if (!*element) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    return set;
}

// The class list of the set; an element's compatible list is its own
// drivers of that list, those whose hardware id the node carries.
std::vector<DriverNode> ListFor(const InfoSet& set, const SetElement* element, DWORD type) {
    std::vector<DriverNode> out;
    // Both list types are derived on each call from the one stored classDrivers. With no built
    // list (never built, or destroyed), the result is empty and every index is out of range. Any
    // type other than SPDIT_CLASSDRIVER keeps a driver only when an element is given and carries
    // the driver's hardware id; compatible ids are not compared here. A compatible query on the
    // set itself therefore yields nothing.
    if (!set.classDrivers) return out;
    for (const DriverNode& d : *set.classDrivers)
        if (type == SPDIT_CLASSDRIVER || (element && HasId(element->node, d.model.hardwareId)))
            out.push_back(d);
    return out;
}

void CopyText(char* out, size_t size, const std::string& text) {
    // snprintf cuts long text to size-1 characters and always terminates, so INF strings cannot
    // run past the fixed LINE_LEN or MAX_PATH fields. The "%s" format keeps a '%' in the text from
    // being read as a directive.
    snprintf(out, size, "%s", text.c_str());
}

} // namespace
} // namespace vmk::setupapi

using namespace vmk::setupapi;

extern "C" {

BOOL SetupDiGetDeviceInstallParamsA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                    PSP_DEVINSTALL_PARAMS_A DeviceInstallParams) {
    // The lock is held for the whole call because set and element point into shared storage that
    // other SetupDi calls change.
    std::lock_guard<std::mutex> lock(SetsMutex());
    SetElement* element = nullptr;
    InfoSet* set = SetFor(DeviceInfoSet, DeviceInfoData, &element);
    if (!set) return FALSE;
    if (!DeviceInstallParams || DeviceInstallParams->cbSize != sizeof(SP_DEVINSTALL_PARAMS_A))
        return Fail(ERROR_INVALID_USER_BUFFER);
    *DeviceInstallParams = set->params;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiSetDeviceInstallParamsA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                    PSP_DEVINSTALL_PARAMS_A DeviceInstallParams) {
    std::lock_guard<std::mutex> lock(SetsMutex());
    SetElement* element = nullptr;
    InfoSet* set = SetFor(DeviceInfoSet, DeviceInfoData, &element);
    if (!set) return FALSE;
    if (!DeviceInstallParams || DeviceInstallParams->cbSize != sizeof(SP_DEVINSTALL_PARAMS_A))
        return Fail(ERROR_INVALID_USER_BUFFER);
    // A driver path must end within its field.
    if (memchr(DeviceInstallParams->DriverPath, '\0', sizeof(DeviceInstallParams->DriverPath)) == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    // DI_ENUMSINGLEINF needs a path because SetupDiBuildDriverInfoList then loads exactly that
    // INF. Without the flag an empty path is accepted, since the machine's INF folder is scanned
    // instead.
    if ((DeviceInstallParams->Flags & DI_ENUMSINGLEINF) && DeviceInstallParams->DriverPath[0] == '\0')
        return Fail(ERROR_INVALID_PARAMETER);
    // The whole structure is stored, so later builds see the flags and DriverPath of the last
    // successful call.
    set->params = *DeviceInstallParams;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiBuildDriverInfoList(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD DriverType) {
    std::lock_guard<std::mutex> lock(SetsMutex());
    SetElement* element = nullptr;
    InfoSet* set = SetFor(DeviceInfoSet, DeviceInfoData, &element);
    if (!set) return FALSE;
    if (DriverType != SPDIT_CLASSDRIVER && DriverType != SPDIT_COMPATDRIVER)
        return Fail(ERROR_INVALID_PARAMETER);
    // A compatible list is matched against an element's hardware ids, so it needs an element; both
    // types still build the same single class list.
    if (DriverType == SPDIT_COMPATDRIVER && !element) return Fail(ERROR_INVALID_PARAMETER);
    std::vector<DriverNode> drivers;
    if (set->params.Flags & DI_ENUMSINGLEINF) {
        DWORD error = 0;
        // The INF is loaded once here only to surface its error (ERROR_FILE_NOT_FOUND or
        // ERROR_WRONG_INF_STYLE), because AddDriversOf swallows failures. In the folder case,
        // unreadable INFs are just skipped.
        if (!Inf::Load(set->params.DriverPath, &error)) return Fail(error);
        AddDriversOf(set->params.DriverPath, &drivers);
    } else {
        drivers = DriversOfMachine();
    }
    // A set of one class takes only that class's drivers.
    if (!set->classFilter.empty()) {
        std::vector<DriverNode> kept;
        for (DriverNode& d : drivers) {
            DWORD error = 0;
            // Each driver's INF is loaded again to read its ClassGUID, which is compared with the
            // filter ignoring ASCII case. A driver whose INF no longer loads is dropped.
            auto inf = Inf::Load(d.infPath, &error);
            if (inf && EqualNoCaseAscii(inf->ClassGuid(), set->classFilter)) kept.push_back(std::move(d));
        }
        drivers = std::move(kept);
    }
    // This replaces any earlier list, so indexes handed out before this rebuild may now name other
    // drivers.
    set->classDrivers = std::move(drivers);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiEnumDriverInfoA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD DriverType,
                            DWORD MemberIndex, PSP_DRVINFO_DATA_A DriverInfoData) {
    std::lock_guard<std::mutex> lock(SetsMutex());
    SetElement* element = nullptr;
    InfoSet* set = SetFor(DeviceInfoSet, DeviceInfoData, &element);
    if (!set) return FALSE;
    // Both versions of the record are taken; the first has no date and version.
    if (!DriverInfoData || (DriverInfoData->cbSize != sizeof(SP_DRVINFO_DATA_V1_A) &&
                            DriverInfoData->cbSize != sizeof(SP_DRVINFO_DATA_V2_A)))
        return Fail(ERROR_INVALID_USER_BUFFER);
    const std::vector<DriverNode> list = ListFor(*set, element, DriverType);
    // The list is rebuilt on every call, so MemberIndex counts within the current list.
    // Enumeration ends with ERROR_NO_MORE_ITEMS at the first index past its end.
    if (MemberIndex >= list.size()) return Fail(ERROR_NO_MORE_ITEMS);
    const DriverNode& d = list[MemberIndex];
    DriverInfoData->DriverType = DriverType;
    // Reserved holds the index plus one, so zero marks a record this call never filled.
    // SetupDiGetDriverInfoDetailA reads it back as list[Reserved - 1]; for example, MemberIndex 0
    // stores 1.
    DriverInfoData->Reserved = MemberIndex + 1;
    CopyText(DriverInfoData->Description, LINE_LEN, d.model.description);
    CopyText(DriverInfoData->MfgName, LINE_LEN, d.model.manufacturer);
    CopyText(DriverInfoData->ProviderName, LINE_LEN, d.model.provider);
    // A V1 record ends before these fields, so they are written only for V2, and both are left
    // zero.
    if (DriverInfoData->cbSize == sizeof(SP_DRVINFO_DATA_V2_A)) {
        DriverInfoData->DriverDate = FILETIME{};
        DriverInfoData->DriverVersion = 0;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiGetDriverInfoDetailA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 PSP_DRVINFO_DATA_A DriverInfoData,
                                 PSP_DRVINFO_DETAIL_DATA_A DriverInfoDetailData,
                                 DWORD DriverInfoDetailDataSize, PDWORD RequiredSize) {
    std::lock_guard<std::mutex> lock(SetsMutex());
    SetElement* element = nullptr;
    InfoSet* set = SetFor(DeviceInfoSet, DeviceInfoData, &element);
    if (!set) return FALSE;
    if (!DriverInfoData || (DriverInfoData->cbSize != sizeof(SP_DRVINFO_DATA_V1_A) &&
                            DriverInfoData->cbSize != sizeof(SP_DRVINFO_DATA_V2_A)))
        return Fail(ERROR_INVALID_USER_BUFFER);
    // The driver is found again from the record's DriverType and Reserved. The detail call must
    // therefore name the same element the record was enumerated with, or the filtered list
    // differs.
    const std::vector<DriverNode> list = ListFor(*set, element, DriverInfoData->DriverType);
    const ULONG_PTR n = DriverInfoData->Reserved;
    if (n == 0 || n > list.size()) return Fail(ERROR_INVALID_PARAMETER);
    const DriverNode& d = list[n - 1];
    // The ids follow the record: the hardware id, then the compatible ids,
    // each with its NUL, and one NUL more.
    std::string ids = d.model.hardwareId + '\0';
    for (const std::string& c : d.model.compatibleIds) ids += c + '\0';
    ids += '\0';
    // Example: hardware id "AB" and one compatible id "C" give ids "AB\0C\0\0", 6 bytes, so the
    // required size is the offset of HardwareID plus 6.
    const DWORD required = static_cast<DWORD>(offsetof(SP_DRVINFO_DETAIL_DATA_A, HardwareID) + ids.size());
    // RequiredSize is written before any buffer check. A size query with a null buffer and size
    // zero gets the size plus ERROR_INSUFFICIENT_BUFFER; a null buffer with a nonzero size is a
    // bad buffer.
    if (RequiredSize) *RequiredSize = required;
    if (DriverInfoDetailData == nullptr)
        return Fail(DriverInfoDetailDataSize ? ERROR_INVALID_USER_BUFFER : ERROR_INSUFFICIENT_BUFFER);
    if (DriverInfoDetailData->cbSize != sizeof(SP_DRVINFO_DETAIL_DATA_A))
        return Fail(ERROR_INVALID_USER_BUFFER);
    // A buffer smaller than the fixed record is refused before anything is written. One that is at
    // least that large but under the required size goes on to a partial fill.
    if (DriverInfoDetailDataSize < sizeof(SP_DRVINFO_DETAIL_DATA_A)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    DriverInfoDetailData->InfDate = FILETIME{};
    CopyText(DriverInfoDetailData->SectionName, LINE_LEN, d.model.section);
    CopyText(DriverInfoDetailData->InfFileName, MAX_PATH, d.infPath);
    CopyText(DriverInfoDetailData->DrvDescription, LINE_LEN, d.model.description);
    DriverInfoDetailData->Reserved = n;
    // What fits is filled, like Windows, and the short buffer is still reported.
    const size_t room = DriverInfoDetailDataSize - offsetof(SP_DRVINFO_DETAIL_DATA_A, HardwareID);
    memcpy(DriverInfoDetailData->HardwareID, ids.data(), std::min(room, ids.size()));
    const DWORD hardwareLength = static_cast<DWORD>(d.model.hardwareId.size() + 1);
    // Offset and length count characters from the start of HardwareID. In "AB\0C\0\0", the
    // compatible ids start at 3, and their length 3 covers "C", its NUL and the final NUL. With no
    // compatible ids, both are zero.
    DriverInfoDetailData->CompatIDsOffset = d.model.compatibleIds.empty() ? 0 : hardwareLength;
    DriverInfoDetailData->CompatIDsLength =
        d.model.compatibleIds.empty() ? 0 : static_cast<DWORD>(ids.size() - hardwareLength);
    // Even on this failure, the fixed fields and the ids that fit have already been written.
    if (room < ids.size()) return Fail(ERROR_INSUFFICIENT_BUFFER);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiDestroyDriverInfoList(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD DriverType) {
    std::lock_guard<std::mutex> lock(SetsMutex());
    SetElement* element = nullptr;
    InfoSet* set = SetFor(DeviceInfoSet, DeviceInfoData, &element);
    if (!set) return FALSE;
    if (DriverType != SPDIT_CLASSDRIVER && DriverType != SPDIT_COMPATDRIVER)
        return Fail(ERROR_INVALID_PARAMETER);
    // Either type clears the one stored list, since both lists come from it. Later enumeration
    // then reports no items until a rebuild.
    set->classDrivers.reset();
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

} // extern "C"
