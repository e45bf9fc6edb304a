// The watermark overlay of a page: the visible watermark bitmap and the hidden
// bar code laid over the black plane.
#include "banded_page.h"

void WaterMark_BandedPage(PDEVOBJ pdevobj, BYTE* pPlane, const PAGEGEOMETRY& page, BOOL bColorPage) {
    (void)pdevobj;
    (void)pPlane;
    (void)page;
    (void)bColorPage;
}
