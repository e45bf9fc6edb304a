// Band capture: each band that the universal driver renders, separated into
// its page planes (band_separation.h) and stored in the page's temporary
// bitmaps (banded_page.h).
#pragma once

#include "ddi/winddi.h"

// The band capture of OEMNextBand, before the band goes on to the universal
// driver: separates the band surface into its planes and stores them in the
// page bitmaps, each band at its own place (see banded_page.h). A band that
// cannot be separated or stored leaves white rows in the page; a null surface
// is traced. The colour variant re-tests against the device's TextSnapshot
// when TextDrawn is set, and clears TextDrawn.
void SaveColorBmp_Mono(SURFOBJ* pso);
void SaveColorBmp_Color(SURFOBJ* pso);
