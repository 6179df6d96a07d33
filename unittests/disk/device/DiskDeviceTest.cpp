/*
 * Tests DiskDevice's status channels, Stop, AppendMessages and GetLastErrorText without any drive.
 * CallThread stands in for a GUI thread: Run queues a call under the shared mutex, wakes Loop and
 * blocks until a wrapper around the call sets a flag, so a published update runs on the other
 * thread yet has finished when Publish returns. Loop takes one call at a time, runs it with the
 * mutex released and notifies after each. The destructor sets done_ and joins, and Loop returns
 * only once the queue is empty.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "disk/device/DiskDevice.h"

namespace {

// A thread that runs posted calls one after another, the way a GUI thread runs synchronised calls.
class CallThread {
public:
    // thread_ is the last member, so the mutex, condition variable, queue and done_ exist before
    // Loop starts.
    CallThread() : thread_([this] { Loop(); }) {}
    ~CallThread() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // Runs call on the thread and returns when it has run.
    void Run(const std::function<void()>& call) {
        // finished lives on Run's stack; the queued lambda holds it by reference, which stays
        // valid because Run waits until it is set.
        bool finished = false;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back([&] {
                call();
                // Setting finished under the mutex lets Run's wait predicate see it.
                std::lock_guard inner(mutex_);
                finished = true;
            });
        }
        wake_.notify_all();
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return finished; });
    }

    std::thread::id Id() const { return thread_.get_id(); }

private:
    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return done_ || !calls_.empty(); });
            // The queue is empty here only when done_ is set, so calls queued before destruction
            // still run.
            if (calls_.empty()) {
                return;
            }
            auto call = std::move(calls_.front());
            calls_.pop_front();
            // Released while the call runs, because the call's wrapper locks the same mutex to set
            // finished and would otherwise deadlock.
            lock.unlock();
            call();
            wake_.notify_all();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> calls_;
    bool done_ = false;
    std::thread thread_;
};

TEST(DiskDeviceChannels, PublishRunsTheUpdateThroughTheSynchroniseHookOnItsThread) {
    DiskDevice device("");
    CallThread mainThread;
    int hookCalls = 0;
    device.SynchronizeHook = [&](const std::function<void()>& call) {
        ++hookCalls;
        mainThread.Run(call);
    };

    std::uint64_t lba = 0;
    double progress = 0.0;
    std::int32_t loop = 0;
    device.LbaOut = &lba;
    device.ProgressOut = &progress;
    device.LoopOut = &loop;
    std::vector<std::pair<std::string, std::thread::id>> shown;
    device.LbaChannel.Display = [&](const std::string& text) {
        shown.emplace_back(text, std::this_thread::get_id());
    };

    device.LbaChannel.Value = 0x1234ABCDull;
    device.LbaChannel.Text = "1234ABCD";
    device.PublishLbaStatus();
    device.ProgressChannel.Value = 42.5;
    device.ProgressChannel.Text = "42.50";
    device.PublishProgressStatus();
    device.LoopChannel.Value = 3;
    device.LoopChannel.Text = "3";
    device.PublishLoopStatus();

    // Each Publish passes through the hook once; every out pointer gets its channel's value, and
    // only the channel with a Display shows text, on the hook's thread.
    EXPECT_EQ(hookCalls, 3);
    EXPECT_EQ(lba, 0x1234ABCDull);
    EXPECT_EQ(progress, 42.5);
    EXPECT_EQ(loop, 3);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "1234ABCD");
    EXPECT_EQ(shown[0].second, mainThread.Id());
}

TEST(DiskDeviceChannels, WithoutHookTheUpdateRunsHereAndAFailingDisplayIsIgnored) {
    DiskDevice device("");
    device.LbaChannel.Value = 7;
    device.PublishLbaStatus(); // nothing attached: nothing happens

    std::uint64_t lba = 0;
    device.LbaOut = &lba;
    std::thread::id shownOn;
    device.LbaChannel.Display = [&](const std::string&) {
        shownOn = std::this_thread::get_id();
        throw std::runtime_error("control gone");
    };
    // The Display throws, yet Publish returns normally, runs on this thread with no hook, and the
    // value still reaches LbaOut.
    device.PublishLbaStatus();
    EXPECT_EQ(shownOn, std::this_thread::get_id());
    EXPECT_EQ(lba, 7u);
}

TEST(DiskDevice, StopIsIdempotent) {
    DiskDevice device("");
    device.Stop();
    EXPECT_EQ(device.StopRequested, 1);
    EXPECT_EQ(device.StopCode, 2);
    // A second Stop leaves both fields as the first set them.
    device.Stop();
    EXPECT_EQ(device.StopRequested, 1);
    EXPECT_EQ(device.StopCode, 2);
}

TEST(DiskDevice, AppendMessagesMovesTheLinesInOneColour) {
    DiskDevice device("");
    MessageList messages;
    std::vector<std::string> lines;
    // An empty line list appends nothing.
    device.AppendMessages(&messages, lines, clRed);
    EXPECT_TRUE(messages.empty());

    messages.push_back({"first", clWhite});
    lines = {"SCSI Status : Check Condition", "sense buffer empty"};
    device.AppendMessages(&messages, lines, clYellow);
    // The lines are moved out, leaving the vector empty, and appended after the existing line in
    // the colour given.
    EXPECT_TRUE(lines.empty());
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1].Text, "SCSI Status : Check Condition");
    EXPECT_EQ(messages[2].Text, "sense buffer empty");
    EXPECT_EQ(messages[2].Colour, clYellow);
}

TEST(DiskDevice, LastErrorTextIsTheCallingThreadsError) {
    DiskDevice device("");
    std::string text;
    SetLastError(ERROR_ACCESS_DENIED);
    // Returns a reference to the string it filled.
    EXPECT_EQ(&device.GetLastErrorText(text), &text);
    EXPECT_EQ(text, SystemErrorText(ERROR_ACCESS_DENIED));

    std::string other;
    // Each thread's last error is its own: the text here reflects ERROR_FILE_NOT_FOUND, set on
    // this thread only.
    std::thread([&] {
        SetLastError(ERROR_FILE_NOT_FOUND);
        device.GetLastErrorText(other);
    }).join();
    EXPECT_EQ(other, SystemErrorText(ERROR_FILE_NOT_FOUND));
}

} // namespace
