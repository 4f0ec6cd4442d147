#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace quarventa::wirelog {

// Appends lines to a log file without making the caller wait for the disk: a thread of its own
// writes what was appended at least once per flush interval, and everything at Close. With a
// zero interval each line is written and flushed before Append returns, for a log that is read
// while its writer runs.
// A failed write (a full disk, a file that went away) stops the writing; the failure is kept,
// to be reported once, and Append goes on returning at once.
class WireLogWriter {
  public:
    static constexpr std::chrono::milliseconds kDefaultFlushInterval{1000};
    // Lines beyond this much unwritten text are dropped and counted: a disk that cannot keep
    // up must not grow the writer's memory without end.
    static constexpr size_t kMaxPending = 8 << 20;

    explicit WireLogWriter(std::chrono::milliseconds flushInterval = kDefaultFlushInterval);
    ~WireLogWriter();
    WireLogWriter(const WireLogWriter&) = delete;
    WireLogWriter& operator=(const WireLogWriter&) = delete;

    // Opens the file for appending; on failure returns false and leaves errno as open() set it.
    bool Open(const std::string& path);
    bool IsOpen() const;
    // line: one line of text without its newline.
    void Append(std::string_view line);
    // Writes what is left and closes the file; the destructor does the same.
    void Close();

    // The first write failure, in plain words: returned by the first call after it happened,
    // nullopt before and after that.
    std::optional<std::string> TakeFailure();
    // The same failure, for as long as one happened.
    std::optional<std::string> Failure() const;
    uint64_t DroppedLines() const;

  private:
    void Run();
    // Writes text; on failure records it and closes the file. Called with m_fileMutex held.
    void WriteOut(const std::string& text);
    void Fail(const std::string& what);

    const std::chrono::milliseconds m_flushInterval;
    std::string m_path;

    // Taken by the caller's thread for a moment per line, by the writing thread to swap buffers.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_pending;
    bool m_closing = false;
    bool m_open = false;
    std::optional<std::string> m_failure;
    bool m_failureTaken = false;
    uint64_t m_dropped = 0;

    // Held while writing to the file, so a write never runs under m_mutex.
    std::mutex m_fileMutex;
    std::FILE* m_file = nullptr;
    std::thread m_thread;
};

}  // namespace quarventa::wirelog
