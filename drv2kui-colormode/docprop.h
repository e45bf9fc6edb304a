// The document items and the property-sheet entries that the frame dispatches
// CommonUIProp, DocumentPropertySheets and DevicePropertySheets to.
#pragma once

#include "ddi/prcomoemui.h"

// The document item builder (two calls: item count, then the items).
HRESULT hrDocumentPropertyPage(POEMCUIPPARAM pOemCUIPParam);
// The document and the printer property sheets.
HRESULT hrOEMDocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);
HRESULT hrOEMDevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);
