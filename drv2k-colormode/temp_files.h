// Private, per-device temporary files of the page pipeline: unique names in a
// folder of this process under the Windows Temp folder, created exclusively.
#pragma once

#include <cstddef>

#include "win32/wintypes.h"

// The page pipeline's temporary files. Each device has its own file of every
// kind; the base names are the plug-in's own ("TempRedelseFile", "RedFile001"
// ...), with "-<process id>-<device number>" added before the extension. The
// kinds marked "prefixed" carry the build's temporary-file prefix in front.
enum TEMPFILEKIND : INT {
    TEMPFILE_BLACK_BMP = 0,   // "TempRedelseFile.bmp", prefixed
    TEMPFILE_COLOR_BMP,       // "TempRedFile.bmp", prefixed
    TEMPFILE_MONO_BLACK_JBG,  // "RedelseFile001.jbg", black plane of a monochrome page (never prefixed)
    TEMPFILE_COLOR_BLACK_JBG, // "RedelseFile001.jbg", prefixed, black plane of a colour page
    TEMPFILE_COLOR_JBG,       // "RedFile001.jbg", prefixed, colour plane
    TEMPFILE_PAGE_JBG,        // "Page.jbg", the whole page (the plug-in's "<surface number>.jbg")
    TEMPFILE_KIND_COUNT
};

// The device a temporary file belongs to: its device object (any stable
// per-device pointer will do; files and number are forgotten on release).
using TEMPFILEOWNER = const void*;

// The private folder of this process, "C:\Windows\Temp\VMK731L-<pid>\"
// (prefixed in the network build), with the trailing backslash. The folder
// is made on demand (only this user may enter it); it is never taken over when
// it is a link, not a folder, or not ours. FALSE when it cannot be had safely.
BOOL GetPrivateTempFolder(LPSTR pszFolder, DWORD cchFolder);

// The full Windows path of the device's file of the given kind, e.g.
// "C:\Windows\Temp\VMK731L-4711\TempRedelseFile-4711-1.bmp". Makes the private
// folder when needed. FALSE (last error set) on a bad argument or no folder.
BOOL GetDeviceTempPath(TEMPFILEOWNER pOwner, TEMPFILEKIND eKind, LPSTR pszPath, DWORD cchPath);

// Creates the device's file of that kind, new and exclusive (never an existing
// file or link; a leftover file of this device from an earlier page is removed
// first), opened for reading and writing with no sharing. Returns the handle
// (close it with CloseHandle) or INVALID_HANDLE_VALUE with the last error set.
HANDLE CreateDeviceTempFile(TEMPFILEOWNER pOwner, TEMPFILEKIND eKind);

// Opens the device's existing file of that kind (OPEN_EXISTING, no sharing)
// with the given access; INVALID_HANDLE_VALUE when it is not there.
HANDLE OpenDeviceTempFile(TEMPFILEOWNER pOwner, TEMPFILEKIND eKind, DWORD dwDesiredAccess);

// Deletes the device's file of that kind; TRUE when it is gone (also when it
// never existed).
BOOL DeleteDeviceTempFile(TEMPFILEOWNER pOwner, TEMPFILEKIND eKind);

// Deletes every temporary file of the device, and the private folder when no
// device of the process has a file left in it. Call it at the end of every
// page, on every failure path, and when the device is disabled.
void DeleteDeviceTempFiles(TEMPFILEOWNER pOwner);

// DeleteDeviceTempFiles, and the device's number and page buffers are
// forgotten (a later device at the same address gets a new number). For
// OEMDisablePDEV.
void ReleaseDeviceTempFiles(TEMPFILEOWNER pOwner);

// The device's scratch buffers of the page pipeline. They live from page to
// page until ReleaseDeviceTempFiles, so that a page does not map (and fault
// in) fresh memory for its planes.
enum PAGEBUFFERKIND : INT {
    PAGEBUF_PAGE_PLANE = 0, // the page's black plane (and the page finish's read buffer)
    PAGEBUF_COLOR_PLANE,    // the page's colour plane
    PAGEBUF_ZOOM_PLANE,     // the zoom's output plane
    PAGEBUF_BAND_PLANES,    // the planes of one captured band
    PAGEBUF_KIND_COUNT
};

// The device's buffer of that kind, at least cb bytes long; its contents are
// whatever the last user left. Valid until the next call of the same kind for
// the device, or ReleaseDeviceTempFiles. Null on a bad argument or when the
// memory cannot be had.
BYTE* GetDevicePageBuffer(TEMPFILEOWNER pOwner, PAGEBUFFERKIND eKind, size_t cb);
