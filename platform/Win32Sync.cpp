// Critical sections and the process heap.
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/win32.h"

namespace {
// Valid only between InitializeCriticalSection and DeleteCriticalSection, while impl holds the
// mutex.
std::recursive_mutex& SectionMutex(LPCRITICAL_SECTION section) {
    return *static_cast<std::recursive_mutex*>(section->impl);
}
// Any non-null value names "the" heap; HeapAlloc hands out malloc'd memory.
int processHeapTag = 0;
} // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    // The section owns the new mutex until DeleteCriticalSection. Because the mutex is recursive,
    // the owning thread can enter again, and each entry needs a matching leave.
    lpCriticalSection->impl = std::make_unique<std::recursive_mutex>().release();
}

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    SectionMutex(lpCriticalSection).lock();
}

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    SectionMutex(lpCriticalSection).unlock();
}

void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    // The unique_ptr frees the mutex when the scope ends, and impl is set to null.
    std::unique_ptr<std::recursive_mutex> owned(static_cast<std::recursive_mutex*>(lpCriticalSection->impl));
    lpCriticalSection->impl = nullptr;
}

HANDLE GetProcessHeap() {
    return &processHeapTag;
}

LPVOID HeapAlloc(HANDLE, DWORD dwFlags, SIZE_T dwBytes) {
    // A zero-byte request is raised to one byte; the heap handle and all flags other than
    // HEAP_ZERO_MEMORY are ignored.
    const SIZE_T bytes = dwBytes == 0 ? 1 : dwBytes;
    return (dwFlags & HEAP_ZERO_MEMORY) ? std::calloc(bytes, 1) : std::malloc(bytes);
}

// Memory from HeapAlloc is released with free, and the call returns TRUE whatever it is given.
BOOL HeapFree(HANDLE, DWORD, LPVOID lpMem) {
    std::free(lpMem);
    return TRUE;
}
