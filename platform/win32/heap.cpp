// Heaps over malloc: each block carries a small header with its size and heap,
// so HeapSize works and a block freed through the wrong heap is refused; a
// created heap knows its blocks, so HeapDestroy frees them as Windows does.
#include "win32/heap.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_set>

#include "machine/machine.h"
#include "win32/lasterror.h"
#include "win32/testsupport.h"

namespace {

constexpr uint32_t kHeapMagic = 0x48454150;  // "HEAP"
constexpr uint32_t kBlockMagic = 0x424C4F4B; // "BLOK"
// Only a heap made by HeapCreate records its blocks. The process heap and the local heap leave
// blocks empty and free blocks one by one.
struct Heap {
    uint32_t magic = kHeapMagic;
    bool created = false; // made by HeapCreate: its blocks go with it
    std::mutex mu;
    std::unordered_set<void*> blocks;
};
Heap g_processHeap;
// Handle of the LocalAlloc / GlobalAlloc blocks.
Heap g_localHeap;

// The header sits directly before the caller's pointer. alignas(16) makes sizeof(Block) a multiple
// of 16, so b + 1 keeps malloc's alignment up to 16 bytes.
struct alignas(16) Block {
    uint32_t magic;
    Heap* heap;
    size_t size;
};

// g_failNext is the number of allocations still to fail. g_live counts live blocks across all
// heaps.
std::atomic<int> g_failNext{0};
std::atomic<size_t> g_live{0};
std::mutex g_heapsMutex;
std::set<Heap*> g_heaps;

const bool g_registered = [] {
    vmk::machine::RegisterReset([] { g_failNext = 0; });
    return true;
}();

// Heap handles are Heap pointers. A created heap counts as valid only while it is still in
// g_heaps, so a destroyed heap is refused.
bool ValidHeap(HANDLE h) {
    if (h == &g_processHeap || h == &g_localHeap) return true;
    std::lock_guard<std::mutex> lock(g_heapsMutex);
    return g_heaps.count(static_cast<Heap*>(h)) != 0;
}

// The loop takes one failure only while the count is positive. compare_exchange_weak reloads n
// when it fails, so concurrent callers use up exactly the number set.
bool InjectedFailure() {
    int n = g_failNext.load();
    while (n > 0)
        if (g_failNext.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

Block* BlockOf(LPCVOID p) {
    return reinterpret_cast<Block*>(const_cast<char*>(static_cast<const char*>(p))) - 1;
}

// Capping bytes at SIZE_MAX >> 2 keeps sizeof(Block) + bytes from overflowing. A request for 0
// bytes still gets a header-only block and a distinct non-null pointer.
void* Alloc(Heap* heap, DWORD flags, SIZE_T bytes) {
    if (InjectedFailure() || bytes > (SIZE_MAX >> 2)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* raw = (flags & HEAP_ZERO_MEMORY) ? std::calloc(1, sizeof(Block) + bytes)
                                           : std::malloc(sizeof(Block) + bytes);
    if (!raw) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Block* b = static_cast<Block*>(raw);
    b->magic = kBlockMagic;
    b->heap = heap;
    b->size = bytes;
    ++g_live;
    if (heap->created) {
        std::lock_guard<std::mutex> lock(heap->mu);
        heap->blocks.insert(b);
    }
    return b + 1;
}

// A null pointer frees nothing and succeeds. A header whose magic or heap does not match is
// refused with ERROR_INVALID_PARAMETER and is not freed.
bool Free(Heap* heap, void* p) {
    if (!p) return true;
    Block* b = BlockOf(p);
    if (b->magic != kBlockMagic || b->heap != heap) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (heap->created) {
        std::lock_guard<std::mutex> lock(heap->mu);
        heap->blocks.erase(b);
    }
    b->magic = 0;
    --g_live;
    std::free(b);
    return true;
}

} // namespace

namespace vmk::win32 {
// A negative n is stored as 0.
void FailNextHeapAllocs(int n) {
    g_failNext = n < 0 ? 0 : n;
}
size_t LiveHeapBlocks() {
    return g_live.load();
}
} // namespace vmk::win32

extern "C" {

HANDLE WINAPI GetProcessHeap() {
    return &g_processHeap;
}

HANDLE WINAPI HeapCreate(DWORD, SIZE_T, SIZE_T) {
    if (InjectedFailure()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Heap* h = new Heap;
    h->created = true;
    std::lock_guard<std::mutex> lock(g_heapsMutex);
    g_heaps.insert(h);
    return h;
}

// The heap leaves g_heaps before its blocks are freed, so ValidHeap already refuses its handle
// from that point.
BOOL WINAPI HeapDestroy(HANDLE hHeap) {
    if (hHeap == &g_processHeap || hHeap == &g_localHeap) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(g_heapsMutex);
        if (!g_heaps.erase(static_cast<Heap*>(hHeap))) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    // The blocks still allocated from it go with it, as on Windows.
    auto* heap = static_cast<Heap*>(hHeap);
    for (void* raw : heap->blocks) {
        static_cast<Block*>(raw)->magic = 0;
        --g_live;
        std::free(raw);
    }
    delete heap;
    return TRUE;
}

LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
    if (!ValidHeap(hHeap)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return Alloc(static_cast<Heap*>(hHeap), dwFlags, dwBytes);
}

// With HEAP_REALLOC_IN_PLACE_ONLY a block can only shrink: a 100-byte block resized to 60 keeps
// its pointer and HeapSize then reports 60, while growing it fails. Otherwise the data moves to a
// new block. Resizing 100 bytes to 150 with HEAP_ZERO_MEMORY copies 100 bytes and zeroes bytes 100
// to 149.
LPVOID WINAPI HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes) {
    if (!ValidHeap(hHeap) || !lpMem) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Block* old = BlockOf(lpMem);
    if (old->magic != kBlockMagic || old->heap != hHeap) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (dwFlags & HEAP_REALLOC_IN_PLACE_ONLY) {
        if (dwBytes <= old->size) {
            old->size = dwBytes;
            return lpMem;
        }
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* p = Alloc(static_cast<Heap*>(hHeap), 0, dwBytes);
    if (!p) return nullptr; // the old block stays valid
    std::memcpy(p, lpMem, std::min(old->size, dwBytes));
    if ((dwFlags & HEAP_ZERO_MEMORY) && dwBytes > old->size)
        std::memset(static_cast<char*>(p) + old->size, 0, dwBytes - old->size);
    Free(static_cast<Heap*>(hHeap), lpMem);
    return p;
}

BOOL WINAPI HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem) {
    if (!ValidHeap(hHeap)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return Free(static_cast<Heap*>(hHeap), lpMem) ? TRUE : FALSE;
}

// Gives (SIZE_T)-1 for an invalid heap, a null pointer or a block that belongs to another heap.
SIZE_T WINAPI HeapSize(HANDLE hHeap, DWORD, LPCVOID lpMem) {
    if (!ValidHeap(hHeap) || !lpMem) return static_cast<SIZE_T>(-1);
    const Block* b = BlockOf(lpMem);
    if (b->magic != kBlockMagic || b->heap != hHeap) return static_cast<SIZE_T>(-1);
    return b->size;
}

// LMEM_ZEROINIT becomes HEAP_ZERO_MEMORY. LocalFree returns null on success and hands back hMem on
// failure.
HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
    return Alloc(&g_localHeap, (uFlags & LMEM_ZEROINIT) ? HEAP_ZERO_MEMORY : 0, uBytes);
}
HLOCAL WINAPI LocalFree(HLOCAL hMem) {
    return Free(&g_localHeap, hMem) ? nullptr : hMem;
}
HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    return Alloc(&g_localHeap, (uFlags & GMEM_ZEROINIT) ? HEAP_ZERO_MEMORY : 0, dwBytes);
}
HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
    return Free(&g_localHeap, hMem) ? nullptr : hMem;
}
}
