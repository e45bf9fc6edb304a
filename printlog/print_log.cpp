// The recorder's entry, its hidden window and the record it appends: the
// [PRINT] keys to the seven PRINTDOC columns, the database found by [Fax]
// PrintLog and opened shared with the suite's database password.
#include "print_log.h"

#include <string>

#include "db/afxdao.h"
#include "db/connect_string.h"
#include "db_password.h"
#include "print_log_db.h"
#include "shared/smd_names.h"
#include "shared/variant.h"
#include "win32/convert.h"

namespace {

HWND g_hWnd = nullptr;

// The [PRINT] strings are at most 259 characters.
constexpr DWORD kRecordChars = 260;

void Trace(const char16_t* text) {
    OutputDebugStringW((std::u16string(u"PrintLog: ") + text + u"\r\n").c_str());
}

std::u16string Wide(const char* s) {
    return vmk::win32::FromUtf8(s);
}

std::u16string ReadRecordString(const std::u16string& file, const char* key) {
    WCHAR szValue[kRecordChars] = u"";
    GetPrivateProfileStringW(Wide(vmk::smd::kPrint).c_str(), Wide(key).c_str(), u"", szValue, kRecordChars,
                             file.c_str());
    return szValue;
}

std::u16string ReadRecordNumber(const std::u16string& file, const char* key) {
    WCHAR szValue[16];
    const INT n = static_cast<INT>(
        GetPrivateProfileIntW(Wide(vmk::smd::kPrint).c_str(), Wide(key).c_str(), 0, file.c_str()));
    wsprintfW(szValue, u"%d", n);
    return szValue;
}

std::u16string DataFilePath() {
    // A 32-bit program gets the 32-bit Program Files folder here, where the
    // 64-bit modules find the same file by CSIDL_PROGRAM_FILESX86.
    WCHAR szFolder[MAX_PATH] = u"";
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, szFolder))) return {};
    return std::u16string(szFolder) + u"\\" + vmk::kThisBuild.vendorFolder.W() + u"\\" +
           vmk::kThisBuild.modelFolder.W() + u"\\" + vmk::kThisBuild.smdFile.W();
}

// The path names an existing file (not a folder).
bool IsDatabaseFile(const std::u16string& path) {
    if (path.empty()) return false;
    const DWORD attrs = GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// One step under its own handler: the first exception is discarded and tells
// the caller to skip the rest.
template <typename Step> bool Run(Step step) {
    try {
        step();
        return true;
    } catch (CDaoException* e) {
        e->Delete();
        return false;
    }
}

} // namespace

BOOL RecordPrintLog() {
    const std::u16string strDataFile = DataFilePath();
    const std::u16string strUserName = ReadRecordString(strDataFile, vmk::smd::kUserName);
    const std::u16string strComputerName = ReadRecordString(strDataFile, vmk::smd::kComputerName);
    const std::u16string strDocName = ReadRecordString(strDataFile, vmk::smd::kDocName);
    const std::u16string strPrintTime = ReadRecordString(strDataFile, vmk::smd::kPrintTime);
    const std::u16string strPageNum = ReadRecordNumber(strDataFile, vmk::smd::kPageNum);
    const std::u16string strCopies = ReadRecordNumber(strDataFile, vmk::smd::kCopies);
    const std::u16string strPrintResult = ReadRecordString(strDataFile, vmk::smd::kPrintResult);

    WCHAR szDbPath[MAX_PATH] = u"";
    GetPrivateProfileStringW(u"Fax", Wide(vmk::smd::kPrintLog).c_str(), u"", szDbPath, MAX_PATH,
                             strDataFile.c_str());
    // Only an existing database file is opened: an empty path or a folder
    // would otherwise reach the engine as something to make or lock.
    if (!szDbPath[0]) {
        Trace(u"no database path in [FAX] PrintLog; nothing recorded");
        return FALSE;
    }
    if (!IsDatabaseFile(szDbPath)) {
        Trace((std::u16string(u"no database file at ") + szDbPath + u"; nothing recorded").c_str());
        return FALSE;
    }
    const std::u16string strConnect =
        u";pwd=" + vmk::win32::FromUtf8(vmk::db::QuoteConnectValue(
                       vmk::win32::ToUtf8(printlog::DatabasePassword(vmk::kThisBuild.resFile.W()))));

    CDaoDatabase db;
    CDaoRecordset rs(&db);
    const std::u16string* values[printlog::kPrintDocColumnCount] = {
        &strUserName, &strComputerName, &strDocName, &strPrintTime, &strPageNum, &strCopies, &strPrintResult};
    const bool bRecorded = Run([&] { db.Open(szDbPath, FALSE, FALSE, strConnect.c_str()); }) &&
                           Run([&] { rs.Open(dbOpenDynaset, printlog::kPrintDocSelectW); }) && Run([&] {
                               rs.AddNew();
                               for (int i = 0; i < printlog::kPrintDocColumnCount; ++i)
                                   rs.SetFieldValue(printlog::kPrintDocColumnsW[i], values[i]->c_str());
                           }) &&
                           Run([&] { rs.Update(); }) && Run([&] { rs.Close(); }) && Run([&] { db.Close(); });
    Trace(bRecorded ? u"recorded" : u"the database refused the record; nothing recorded");
    return bRecorded ? TRUE : FALSE;
}

LRESULT CALLBACK PrintLogWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        g_hWnd = hWnd;
        RecordPrintLog();
        PostMessageW(hWnd, WM_DESTROY, 0, 0);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_PRINTLOG_COMMAND) return 0;
        break;
    default:
        break;
    }
    return DefWindowProcW(hWnd, message, wParam, lParam);
}

int WINAPI PrintLogWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR, int) {
    HANDLE hMutex = CreateMutexW(nullptr, FALSE, PRINTLOG_MUTEX_NAME);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (hMutex) CloseHandle(hMutex);
        return 0;
    }
    if (!hPrevInstance) {
        WNDCLASSW wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = PrintLogWndProc;
        wc.cbWndExtra = 30;
        wc.hInstance = hInstance;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = PRINTLOG_CLASS_NAME;
        RegisterClassW(&wc);
    }
    HWND hWnd =
        CreateWindowExW(0, PRINTLOG_CLASS_NAME, PRINTLOG_WINDOW_TITLE, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, hInstance, nullptr);
    if (hWnd) UpdateWindow(hWnd);
    // No message loop: the work was done while the window was created. The
    // mutex goes with the process; closing it here lets the same process run
    // the recorder again (the tests do).
    if (hWnd) DestroyWindow(hWnd);
    if (hMutex) CloseHandle(hMutex);
    return 0;
}
