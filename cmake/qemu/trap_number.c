/* Preloaded into the 32-bit processes of Wine run under qemu-i386 (user-mode emulation).

   qemu-user builds the signal frame of a guest fault with -1 as its trap number, whatever the
   fault was (seen in 7.2 and 10.0, and still so in its sources). Wine's 32-bit fault handler
   decides by that number: with -1 it logs "Got unexpected trap -1" and raises every access
   violation as an illegal instruction, skipping what it does for page faults (guard pages, write
   watches, stack growth). The signal and its si_code tell which trap it was, so the number is set
   from them before Wine's handler runs; qemu's error code and fault address are right already.

   Only a frame that carries -1 is changed, so this does nothing once qemu fills the field. To tell
   whether it is still needed, run a 32-bit test with WINEDEBUG=err+seh and without LD_PRELOAD:
   "Got unexpected trap -1" in its output means it is.

   Freestanding (no 32-bit C library headers needed): the few types it touches are the i386
   Linux ABI's, spelled out here. */

#define SIGILL 4
#define SIGTRAP 5
#define SIGBUS 7
#define SIGFPE 8
#define SIGSEGV 11
#define SA_SIGINFO 4
#define SEGV_MAPERR 1
#define SEGV_ACCERR 2
#define TRAP_BRKPT 1

/* Trap numbers of the x86 exceptions, as Wine names them. */
enum { kTrapDivide = 0, kTrapTrace = 1, kTrapBreakpoint = 3, kTrapInvalidOpcode = 6,
       kTrapProtection = 13, kTrapPageFault = 14, kTrapAlignment = 17 };

typedef void (*InfoHandler)(int, void *, void *);

/* glibc's struct sigaction on i386. */
struct SigAction {
    InfoHandler handler;
    unsigned long mask[32];
    int flags;
    void (*restorer)(void);
};

/* The parts of siginfo_t and ucontext_t read or written here. */
struct SigInfoHead {
    int signo, error, code;
};
enum { kUcontextGregsOffset = 20, kRegTrapNo = 12 };

extern void *dlsym(void *, const char *);
#define RTLD_NEXT ((void *)-1)

typedef int (*SigActionCall)(int, const struct SigAction *, struct SigAction *);

static InfoHandler wineHandlers[32];

static int TrapFor(int signal, int code)
{
    switch (signal) {
    case SIGSEGV: return code == SEGV_MAPERR || code == SEGV_ACCERR ? kTrapPageFault : kTrapProtection;
    case SIGILL: return kTrapInvalidOpcode;
    case SIGFPE: return kTrapDivide;
    case SIGTRAP: return code == TRAP_BRKPT ? kTrapBreakpoint : kTrapTrace;
    case SIGBUS: return kTrapAlignment;
    }
    return -1;
}

static void SetTrapThenCallWine(int signal, void *info, void *context)
{
    int *trapNumber = (int *)((char *)context + kUcontextGregsOffset) + kRegTrapNo;
    if (*trapNumber == -1)
        *trapNumber = TrapFor(signal, ((struct SigInfoHead *)info)->code);
    wineHandlers[signal](signal, info, context);
}

static int IsFault(int signal)
{
    return signal == SIGSEGV || signal == SIGILL || signal == SIGFPE || signal == SIGTRAP || signal == SIGBUS;
}

int sigaction(int signal, const struct SigAction *action, struct SigAction *old)
{
    static SigActionCall next;
    if (!next)
        next = (SigActionCall)dlsym(RTLD_NEXT, "sigaction");
    InfoHandler previous = IsFault(signal) ? wineHandlers[signal] : 0;
    struct SigAction wrapped;
    if (action && IsFault(signal) && (action->flags & SA_SIGINFO) && (unsigned long)action->handler > 1) {
        wrapped = *action;
        wineHandlers[signal] = action->handler;
        wrapped.handler = SetTrapThenCallWine;
        action = &wrapped;
    }
    int result = next(signal, action, old);
    /* Whoever asks for the handler in place gets Wine's, not the wrapper. */
    if (result == 0 && old && old->handler == SetTrapThenCallWine)
        old->handler = previous;
    return result;
}
