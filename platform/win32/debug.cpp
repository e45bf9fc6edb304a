// The debug sink behind OutputDebugString: chosen by VMK731L_DEBUG, plus the
// listeners that tests install.
#include "win32/debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "win32/convert.h"

namespace vmk::win32 {
namespace {

// One registry for the whole process: listeners keyed by an increasing id, so RemoveDebugListener
// erases exactly the one that AddDebugListener returned. The mutex guards both the map and the
// counter.
struct Sink {
    std::mutex m;
    std::map<int, std::function<void(std::string_view)>> listeners;
    int nextId = 1;
};
// A function-local static, so the sink exists on the first call no matter when that comes.
Sink& TheSink() {
    static Sink s;
    return s;
}

// Listeners receive the text before the environment is looked at, so tests capture output even
// with VMK731L_DEBUG unset. The variable is read again on every call, so changing it takes effect
// at once.
void Emit(const std::string& utf8) {
    Sink& s = TheSink();
    std::lock_guard<std::mutex> lock(s.m);
    for (auto& [id, fn] : s.listeners) fn(utf8);
    const char* env = std::getenv("VMK731L_DEBUG");
    if (!env || !*env) return;
    if (std::strcmp(env, "stderr") == 0) {
        std::fwrite(utf8.data(), 1, utf8.size(), stderr);
        std::fflush(stderr);
        return;
    }
    // A file: appended per call, so several processes can share it.
    if (FILE* f = std::fopen(env, "ab")) {
        std::fwrite(utf8.data(), 1, utf8.size(), f);
        std::fclose(f);
    }
}

} // namespace

int AddDebugListener(std::function<void(std::string_view utf8)> listener) {
    Sink& s = TheSink();
    std::lock_guard<std::mutex> lock(s.m);
    // Ids start at 1 and are not reused within the process.
    const int id = s.nextId++;
    s.listeners.emplace(id, std::move(listener));
    return id;
}

void RemoveDebugListener(int id) {
    Sink& s = TheSink();
    std::lock_guard<std::mutex> lock(s.m);
    s.listeners.erase(id);
}

} // namespace vmk::win32

extern "C" {
void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
    if (!lpOutputString) return;
    vmk::win32::Emit(vmk::win32::AnsiToUtf8(lpOutputString));
}
void WINAPI OutputDebugStringW(LPCWSTR lpOutputString) {
    if (!lpOutputString) return;
    vmk::win32::Emit(vmk::win32::ToUtf8(vmk::win32::WideView(lpOutputString)));
}
}
