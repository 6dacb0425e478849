/*
 * Grabs a whole monitor or one window on a thread of its own and hands each frame to a sink it
 * holds weakly, about every 100 ms counted from the end of a grab, or 200 ms after a grab that
 * gave nothing. A start while running is ignored. stop() clears running_ under mutex_, wakes the
 * pause and joins, and the destructor does the same. In window mode the thread ends by itself,
 * telling the sink, once the window is gone.
 */
#include "engine/capture/ScreenCapture.h"

#include "platform/X11Capture.h"

#include <chrono>
#include <cstdio>

namespace {
constexpr auto kFramePause = std::chrono::milliseconds(100);
constexpr auto kNoFramePause = std::chrono::milliseconds(200);
} // namespace

ScreenCapture::~ScreenCapture() { ScreenCapture::stop(); }

void ScreenCapture::startScreen(const MonitorInfo& monitor, const CaptureOptions& options)
{
    // A second start while running keeps the first target and thread.
    if (running_)
        return;
    running_ = true;
    monitor_ = monitor;
    options_ = options;
    screen_mode_ = true;
    thread_ = std::thread(&ScreenCapture::run, this);
}

void ScreenCapture::startWindow(const WindowInfo& window, const CaptureOptions& options)
{
    if (running_)
        return;
    raiseWindow(window.hwnd);
    running_ = true;
    options_ = options;
    window_ = window;
    screen_mode_ = false;
    thread_ = std::thread(&ScreenCapture::run, this);
}

void ScreenCapture::stop()
{
    if (!running_)
        return;
    {
        // Cleared under the lock the pause waits with, so the thread cannot test its predicate,
        // miss this change and then sleep through the notify.
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ScreenCapture::setSink(std::shared_ptr<CaptureSink> sink)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Held weakly: the capture never keeps the sink alive, and once the sink is gone sink() gives
    // null and run() skips delivery.
    sink_ = sink;
}

void ScreenCapture::setExcludeWindows(const std::vector<unsigned long>& windows)
{
    std::lock_guard<std::mutex> lock(mutex_);
    exclude_windows_ = windows;
}

std::vector<unsigned long> ScreenCapture::excludeWindows() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return exclude_windows_;
}

std::shared_ptr<CaptureSink> ScreenCapture::sink() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sink_.lock();
}

std::shared_ptr<VideoFrame> ScreenCapture::captureWindow(const unsigned long&) { return {}; }

std::shared_ptr<VideoFrame> ScreenCapture::captureScreen(const MonitorInfo&) { return {}; }

bool ScreenCapture::windowExists(unsigned long window) { return platform::x11WindowExists(window); }

void ScreenCapture::raiseWindow(unsigned long window) { platform::x11RaiseWindow(window); }

void ScreenCapture::run()
{
    while (running_) {
        std::shared_ptr<VideoFrame> frame;
        if (screen_mode_) {
            frame = captureScreen(monitor_);
        } else {
            if (!windowExists(window_.hwnd)) {
                if (auto s = sink())
                    s->onCaptureStopped(0);
                // running_ stays true here, so a later stop() still joins this ended thread.
                return;
            }
            frame = captureWindow(window_.hwnd);
        }
        auto pause = kFramePause;
        if (frame) {
            if (auto s = sink())
                s->onFrame(frame);
        } else {
            std::fputs("video_frame is nullptr\n", stdout); // the line in one call
            pause = kNoFramePause;
        }
        // The period runs from the end of each grab; stop() cuts the pause short.
        const auto due = std::chrono::steady_clock::now() + pause;
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_until(lock, due, [this] { return !running_; });
    }
}
