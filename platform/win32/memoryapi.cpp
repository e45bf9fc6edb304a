// VirtualAlloc over mmap. A large region is laid on 2 MB boundaries and
// offered to the kernel's huge pages: a fresh page-sized buffer then costs a
// few faults instead of one per 4 KB, which on a virtual machine is most of
// what touching fresh memory costs.
#include "win32/memoryapi.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "win32/lasterror.h"

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// From this size on a region is worth a huge page of its own.
constexpr size_t kHugeFrom = kHugePage / 2;

struct Regions {
    std::mutex mu;
    std::unordered_map<void*, size_t> bytes; // region start -> mapped length
};
Regions& TheRegions() {
    static Regions* r =
        new Regions; // lives to the process's end: regions may be freed from static destructors
    return *r;
}

size_t RoundUp(size_t n, size_t to) {
    return (n + to - 1) / to * to;
}

// A mapping of at least n bytes; a large one starts on a huge-page boundary.
void* MapRegion(size_t n, size_t* mapped) {
    if (n < kHugeFrom) {
        *mapped = RoundUp(n, 4096);
        void* p = mmap(nullptr, *mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
    // A tail past the last 2 MB boundary gets a large page of its own only
    // when that wastes less than it holds; otherwise it stays in small pages.
    *mapped = n % kHugePage >= kHugePage / 2 ? RoundUp(n, kHugePage) : RoundUp(n, 4096);
    const size_t over = *mapped + kHugePage;
    void* raw = mmap(nullptr, over, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = RoundUp(start, kHugePage);
    // The unaligned head and the tail beyond the region go back.
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = aligned + *mapped;
    if (start + over > end) munmap(reinterpret_cast<void*>(end), start + over - end);
    void* p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(p, *mapped, MADV_HUGEPAGE); // only advice: without huge pages the region still works
#endif
    return p;
}

} // namespace

extern "C" {

LPVOID WINAPI VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect) {
    if (lpAddress || dwSize == 0 || dwSize > (SIZE_MAX >> 2) || !(flAllocationType & MEM_COMMIT) ||
        (flAllocationType & ~DWORD(MEM_COMMIT | MEM_RESERVE)) || flProtect != PAGE_READWRITE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size_t mapped = 0;
    void* p = MapRegion(dwSize, &mapped);
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Regions& r = TheRegions();
    std::lock_guard<std::mutex> lock(r.mu);
    r.bytes[p] = mapped;
    return p;
}

BOOL WINAPI VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType) {
    if (dwFreeType != MEM_RELEASE || dwSize != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t mapped = 0;
    {
        Regions& r = TheRegions();
        std::lock_guard<std::mutex> lock(r.mu);
        auto it = r.bytes.find(lpAddress);
        if (it == r.bytes.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        mapped = it->second;
        r.bytes.erase(it);
    }
    munmap(lpAddress, mapped);
    return TRUE;
}

} // extern "C"
