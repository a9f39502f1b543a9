#include "progress/progress.h"

#include <atomic>
#include <new>

#include <commctrl.h>

#include "common/wide_text.h"
#include "common/win_handles.h"
#include "common/windows_family.h"
#include "progress/progress_bar.h"

namespace {

constexpr int kAnimationControlId = 1000;
constexpr int kBarControlId = 1001;
constexpr UINT_PTR kTickTimerId = 1;
constexpr UINT kTickMs = 100;
constexpr DWORD kForegroundWaitMs = 10;
constexpr DWORD kThreadEndWaitMs = 3000;
constexpr int kMarqueeIntervalMs = 100;
// Clears the caption, the system menu and the minimise and maximise boxes; keeps the sizing border.
constexpr LONG kStyleMask = static_cast<LONG>(0xff34ffffu);
// ACM_PLAY's range: frame 0 in the low word, 0xFFFF (the last frame) in the high word.
constexpr LPARAM kWholeClip = static_cast<LPARAM>(0xffff0000u);
constexpr char kClassName[] = "AniProgressClass";
constexpr char kForegroundEventName[] = "kvoSetupIsForeground";

// The main thread's progress calls and stop requests travel to the window thread as messages, so
// that only the window thread ever touches `bar` and destroys the window: the timer may close the
// window (and destroy `bar`) at any moment, and a message to a destroyed window does nothing.
constexpr UINT WM_PROGRESS_TOTAL = WM_APP + 1;    // wParam: the total
constexpr UINT WM_PROGRESS_ADVANCE = WM_APP + 2;  // wParam: the amount
constexpr UINT WM_PROGRESS_CLOSE = WM_APP + 3;

// Module-wide, because the window procedure and the API share it. Every word that both threads
// touch is atomic; `bar` is touched only by the window thread while that thread lives.
struct ProgressWindowState {
    std::atomic<HINSTANCE> instance{nullptr};
    std::atomic<WORD> animationId{0};
    std::atomic<const wchar_t*> title{nullptr};
    std::atomic<int> animationMargin{0};
    std::atomic<int> barMargin{0};
    std::atomic<int> barWidth{0};
    std::atomic<int> barHeight{0};
    std::atomic<int> total{-1};
    std::atomic<HWND> window{nullptr};
    std::atomic<HANDLE> thread{nullptr};
    std::atomic<DWORD> threadId{0};
    std::atomic<HANDLE> foregroundEvent{nullptr};
    // Owned; a plain pointer because a static destructor would run at exit while the window thread
    // may still be alive. Deleted at window destruction.
    ProgressBar* bar = nullptr;
};

ProgressWindowState state;

void CloseHandleIn(std::atomic<HANDLE>& slot) {
    if (HANDLE handle = slot.exchange(nullptr)) CloseHandle(handle);
}

int RectWidth(const RECT& r) { return r.right - r.left; }
int RectHeight(const RECT& r) { return r.bottom - r.top; }

void MakeBar(HWND window, HWND animation) {
    int m = state.animationMargin;
    int n = state.barMargin;
    RECT a;
    GetWindowRect(animation, &a);
    POINT bottomLeft{a.left, a.bottom};
    ScreenToClient(window, &bottomLeft);
    if (state.barWidth == 0) state.barWidth = 2 * (m - n) + RectWidth(a);
    HWND control = CreateWindowExA(0, "msctls_progress32", "", WS_CHILD, n, bottomLeft.y + n, state.barWidth,
                                   state.barHeight, window, reinterpret_cast<HMENU>(kBarControlId), state.instance,
                                   nullptr);
    state.bar = new (std::nothrow) ProgressBar(window, kBarControlId);
    ShowWindow(control, SW_SHOW);
    if (!state.bar) return;
    // Read after `window` was published and `bar` made: a total set in the meantime either reached
    // the window as a message or is seen here.
    int total = state.total;
    if (total == -1) {
        state.bar->StartMarquee(kMarqueeIntervalMs);
    } else {
        state.bar->SetRange(total);
        state.bar->SetPosition(0);
    }
}

LRESULT OnCreate(HWND window) {
    // Published here rather than after CreateWindowEx returns, so that progress calls made while the
    // children are built reach the window.
    state.window = window;
    int m = state.animationMargin;
    HWND animation = CreateWindowExA(0, "SysAnimate32", nullptr, WS_CHILD | ACS_TRANSPARENT | ACS_AUTOPLAY, 0, 0, 0, 0,
                                     window, reinterpret_cast<HMENU>(kAnimationControlId), state.instance, nullptr);
    // With no module handle the control loads the clip from its own module, `instance`, and takes
    // the clip's size.
    SendMessageA(animation, ACM_OPENA, 0, reinterpret_cast<LPARAM>(MAKEINTRESOURCEA(state.animationId.load())));
    SetWindowPos(animation, nullptr, m, m, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (state.total != 0) MakeBar(window, animation);
    SendMessageA(animation, ACM_PLAY, static_cast<WPARAM>(-1), kWholeClip);
    ShowWindow(animation, SW_SHOW);
    SetTimer(window, kTickTimerId, kTickMs, nullptr);
    return 0;
}

void OnTick() {
    HANDLE event = state.foregroundEvent;
    if (event && WaitForSingleObject(event, kForegroundWaitMs) == WAIT_OBJECT_0) StopProgressWindow();
}

void OnDestroy(HWND window) {
    HWND self = window;
    state.window.compare_exchange_strong(self, nullptr);
    CloseHandleIn(state.foregroundEvent);
    SendDlgItemMessageA(window, kAnimationControlId, ACM_OPENA, 0, 0);
    delete state.bar;
    state.bar = nullptr;
}

LRESULT CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        return OnCreate(window);
    case WM_TIMER:
        if (wParam != kTickTimerId) break;
        OnTick();
        return 0;
    case WM_NCHITTEST:
        // Dragged by any point, and never resized.
        return HTCAPTION;
    case WM_DESTROY:
        OnDestroy(window);
        DefWindowProcA(window, message, wParam, lParam);
        return 0;
    case WM_PROGRESS_TOTAL:
        if (state.bar) {
            state.bar->SetRange(static_cast<int>(wParam));
            state.bar->SetPosition(0);
        }
        return 0;
    case WM_PROGRESS_ADVANCE:
        if (state.bar) state.bar->Advance(static_cast<int>(wParam));
        return 0;
    case WM_PROGRESS_CLOSE:
        DestroyWindow(window);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void SizeToChildren(HWND window) {
    HWND animation = GetDlgItem(window, kAnimationControlId);
    if (!animation) return;
    HWND barControl = GetDlgItem(window, kBarControlId);
    int fx = GetSystemMetrics(SM_CXFRAME);
    int fy = GetSystemMetrics(SM_CYFRAME);
    int m = state.animationMargin;
    int n = state.barMargin;
    RECT a;
    GetWindowRect(animation, &a);
    int width;
    int height;
    if (barControl) {
        RECT b;
        GetWindowRect(barControl, &b);
        int byAnimation = 2 * m + 2 + fx + RectWidth(a);
        int byBar = 2 * n + 2 + fx + RectWidth(b);
        width = byAnimation > byBar ? byAnimation : byBar;
        height = fy + m + 2 * n + 2 + RectHeight(a) + RectHeight(b);
    } else {
        // Margins above and below, as beside: FY + height alone would clip the clip's bottom.
        width = 2 * m + fx + RectWidth(a);
        height = 2 * m + fy + RectHeight(a);
    }
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CentreOnScreen(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    int x = GetSystemMetrics(SM_CXSCREEN) / 2 - client.right / 2;
    int y = GetSystemMetrics(SM_CYSCREEN) / 2 - client.bottom / 2;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ShapeAndShow(HWND window) {
    // A reduced style given to CreateWindowEx does not hold (the caption comes back), so it is
    // applied to the made window; the frame is recomputed only with SWP_FRAMECHANGED, and the
    // sizing below must see the new frame.
    SetWindowLongA(window, GWL_STYLE, GetWindowLongA(window, GWL_STYLE) & kStyleMask);
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SizeToChildren(window);
    CentreOnScreen(window);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
}

DWORD WINAPI WindowThread(void* queueReady) {
    MSG message;
    // PostThreadMessage fails on a thread without a message queue; this call makes one before
    // StartProgressWindow returns, so that no stop request can be lost.
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    SetEvent(static_cast<HANDLE>(queueReady));

    const wchar_t* title = state.title;
    const AnsiText ansiTitle(title);
    HWND window = CreateWindowExA(WS_EX_APPWINDOW, kClassName, ansiTitle.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, state.instance,
                                  nullptr);
    // The window is an ANSI one, which Windows 9x needs; on the NT family its title is kept in
    // Unicode, and the wide default procedure sets it whole, in any script, where the ANSI title
    // would have lost every character outside the code page.
    if (window && IsNtFamily()) DefWindowProcW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(title));
    if (window) ShapeAndShow(window);

    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // A stop that came while the window was being made found no window to close; a window must not
    // outlive its thread.
    if (HWND left = state.window.exchange(nullptr)) DestroyWindow(left);
    return 0;
}

void StartWindowThread() {
    // Set by the window thread once its message queue exists.
    UniqueHandle queueReady(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, WindowThread, queueReady.get(), CREATE_SUSPENDED, &id);
    if (!thread) return;
    // Known before the thread runs, so that its timer can tell that it is on the window thread.
    state.threadId = id;
    state.thread = thread;
    ResumeThread(thread);
    if (!queueReady) return;
    // Also ends if the thread dies before it gets there.
    HANDLE waits[] = {queueReady.get(), thread};
    WaitForMultipleObjects(2, waits, FALSE, INFINITE);
}

}  // namespace

void RegisterProgressWindowClass(HINSTANCE module, WORD iconId) {
    state.instance = module;
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = ProgressWindowProc;
    windowClass.hInstance = module;
    if (iconId != 0) {
        windowClass.hIcon = static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(iconId), IMAGE_ICON,
                                                          GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
        windowClass.hIconSm = static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(iconId), IMAGE_ICON,
                                                            GetSystemMetrics(SM_CXSMICON),
                                                            GetSystemMetrics(SM_CYSMICON), 0));
    }
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    RegisterClassExA(&windowClass);
}

int StartProgressWindow(WORD animationId, const wchar_t* title, int animationMargin, int barMargin, int barWidth,
                        int barHeight) {
    state.animationId = animationId;
    state.title = title;
    state.animationMargin = animationMargin;
    state.barMargin = barMargin;
    state.barWidth = barWidth;
    state.barHeight = barHeight;
    state.total = -1;
    if (!state.thread) StartWindowThread();
    if (!state.foregroundEvent) state.foregroundEvent = CreateEventA(nullptr, TRUE, FALSE, kForegroundEventName);
    return 0;
}

void StopProgressWindow() {
    bool onWindowThread = GetCurrentThreadId() == state.threadId;
    if (HWND window = state.window.exchange(nullptr)) {
        // Only the thread that made a window may destroy it. The close request is posted ahead of
        // WM_QUIT below, so the window thread destroys the window before it leaves its loop.
        if (onWindowThread) {
            DestroyWindow(window);
        } else {
            PostMessageA(window, WM_PROGRESS_CLOSE, 0, 0);
        }
    }
    HANDLE thread = state.thread;
    if (!thread) return;
    if (onWindowThread) {
        // The main thread's next stop waits for this thread and closes its handle.
        PostQuitMessage(0);
        return;
    }
    PostThreadMessageA(state.threadId, WM_QUIT, 0, 0);
    if (WaitForSingleObject(thread, kThreadEndWaitMs) != WAIT_OBJECT_0) TerminateThread(thread, 0);
    // The thread has ended, and the system destroyed whatever window it left. What it would have
    // released at window destruction (a terminated thread, a window that never existed) is
    // released here.
    state.threadId = 0;
    CloseHandleIn(state.thread);
    state.window = nullptr;
    CloseHandleIn(state.foregroundEvent);
    delete state.bar;
    state.bar = nullptr;
}

void SetProgressTotal(std::uint32_t total) {
    state.total = static_cast<int>(total);
    if (HWND window = state.window) SendMessageA(window, WM_PROGRESS_TOTAL, total, 0);
}

void AdvanceProgress(std::uint32_t amount) {
    if (HWND window = state.window) SendMessageA(window, WM_PROGRESS_ADVANCE, amount, 0);
}
