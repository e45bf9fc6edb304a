// The lookups over the status table and the per-code facts.
#include "status_table.h"

int FindStatusRow(int nCode) {
    const int nRow = FirstStatusRow(nCode);
    return nRow < 0 ? UNKNOWN_STATUS_ROW : nRow;
}

BOOL IsOperatorStatus(int nCode, int nTonerLowSetting, int nSeenToday) {
    if (vmk::status::Has(nCode, vmk::status::kTonerLow)) return nTonerLowSetting == 2 && nSeenToday == 0;
    return vmk::status::Has(nCode, vmk::status::kOperator);
}
