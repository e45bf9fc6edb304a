// Interlocked counters through the compiler's atomic builtins (full barriers).
#include "win32/interlocked.h"

extern "C" {
// Both return the value after the change, as the Windows calls do: a counter at 4 gives 5 from
// InterlockedIncrement and 3 from InterlockedDecrement.
LONG WINAPI InterlockedIncrement(LONG volatile* Addend) {
    return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}
LONG WINAPI InterlockedDecrement(LONG volatile* Addend) {
    return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}
LONG WINAPI InterlockedExchange(LONG volatile* Target, LONG Value) {
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}
// Unlike InterlockedIncrement, this returns the value before the addition: 4 plus 3 stores 7 and
// returns 4.
LONG WINAPI InterlockedExchangeAdd(LONG volatile* Addend, LONG Value) {
    return __atomic_fetch_add(Addend, Value, __ATOMIC_SEQ_CST);
}
LONG WINAPI InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comparand) {
    LONG expected = Comparand;
    // On a mismatch the builtin writes the current value into expected; on a match expected still
    // equals Comparand, which was the value found, so either way the old value is returned.
    __atomic_compare_exchange_n(Destination, &expected, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}
}
