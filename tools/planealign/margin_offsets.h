// The registration tool's rows: the six offsets (top and left for A4, B5 and
// 16K) with their controls and keys, the decoders that read a row's coarse
// and fine index from the "monitor?" reply, the step that the "执行" button
// applies, and the record that sends a row's offset.
#pragma once

#include <cstddef>

#include "win32/wintypes.h"

class CQuilUsb;

#define MARGIN_ROW_COUNT 6
#define COARSE_MIN 0
#define COARSE_MAX 14
#define COARSE_ZERO 7
#define FINE_ZERO 2
#define FINE_MAX 4
#define MARGIN_OFFSET_LIMIT 35
// The combo boxes' entries "-0.2" .. "+0.2"; index 2 is "+0.0".
#define STEP_COUNT 5
#define STEP_ZERO 2

struct MarginRow {
    const char* pszLabel;
    int nComboId;
    int nButtonId;
    const char* pszCommandKey; // the setting record's key
    const char* pszReplyKey;   // the item's key in the "monitor?" reply
    int nStateIndex;           // coarse at this index of the twelve state bytes, fine two further on
};
// In the order of the dialog: A4 top, A4 left, B5 top, B5 left, 16K top, 16K left.
extern const MarginRow MarginRows[MARGIN_ROW_COUNT];
extern const char* const MarginSteps[STEP_COUNT];

// The decoders, on the items of the channel's last reply: the first item whose
// text begins with the key and carries a sign (and, for the fine index, a
// known second digit); coarse 7 and fine 2 when there is none.
BYTE GetClipCoarse(const CQuilUsb& usb, const char* pszReplyKey);
BYTE GetClipFine(const CQuilUsb& usb, const char* pszReplyKey);

// v = 5 x (coarse - 7) + (fine - 2).
int MarginOffset(BYTE bCoarse, BYTE bFine);
// Applies the combo's step (index 0..4) to the row's state; returns the
// offset to send, limited to -35..+35 (the state then holds exactly that).
int ApplyMarginStep(BYTE* pbCoarse, BYTE* pbFine, int nStep);
// "<key>=<sign><two digits>;" into pszOut; its length.
int FormatMarginOffsetCommand(char* pszOut, size_t cchOut, const char* pszKey, int nOffset);
