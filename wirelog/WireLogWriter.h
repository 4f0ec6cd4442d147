#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "WireLogLine.h"
#include "protocol/OwnedCounter.h"
#include "protocol/Transport.h"

namespace quarventa::wirelog {

// Appends lines to a log file without making the caller wait for the disk: a thread of its own
// writes what was appended at least once per flush interval, and everything at Close. With a
// zero interval each line is written and flushed before Append returns, for a log that is read
// while its writer runs.
// A failed write (a full disk, a file that went away) stops the writing; the failure is kept,
// to be reported once, and Append goes on returning at once.
// A program that logs from a busy thread hands datagrams over with AppendDatagram instead: the
// bytes go into a fixed slot, and the writing thread makes the line.
class WireLogWriter {
  public:
    static constexpr std::chrono::milliseconds kDefaultFlushInterval{1000};
    // Lines beyond this much unwritten text are dropped and counted: a disk that cannot keep
    // up must not grow the writer's memory without end.
    static constexpr size_t kMaxPending = 8 << 20;
    // Datagrams handed over and not yet made into lines; past that they are dropped and counted.
    static constexpr size_t kRecordSlots = 512;

    explicit WireLogWriter(std::chrono::milliseconds flushInterval = kDefaultFlushInterval);
    ~WireLogWriter();
    WireLogWriter(const WireLogWriter&) = delete;
    WireLogWriter& operator=(const WireLogWriter&) = delete;

    // Opens the file for appending; on failure returns false and leaves errno as open() set it.
    bool Open(const std::string& path);
    bool IsOpen() const;
    // line: one line of text without its newline.
    void Append(std::string_view line);
    // One datagram for a line as DatagramRecord makes it. From one thread at a time (the one
    // that opens and closes the writer); takes no lock and allocates nothing unless the
    // interval is zero, when the line is written before it returns.
    // interfaceIndex: the one it came in or went out by, 0 when not known; the line names it.
    void AppendDatagram(std::chrono::system_clock::time_point time, std::string_view direction,
                        const WireEndpoint& peer, std::span<const uint8_t> bytes,
                        std::string_view error = {}, uint32_t interfaceIndex = 0);
    // Writes what is left and closes the file; the destructor does the same.
    void Close();

    // The first write failure, in plain words: returned by the first call after it happened,
    // nullopt before and after that.
    std::optional<std::string> TakeFailure();
    // The same failure, for as long as one happened.
    std::optional<std::string> Failure() const;
    // Without a lock: whether a failure happened.
    bool HasFailed() const { return m_failed.load(std::memory_order_relaxed); }
    uint64_t DroppedLines() const;

  private:
    struct RecordSlot {
        std::chrono::system_clock::time_point time;
        bool out = false;
        WireEndpoint peer;
        uint32_t interfaceIndex = 0;
        std::array<char, 64> error;  // zero-terminated
        uint32_t length = 0;
        std::array<uint8_t, protocol::kMaxDatagramSize> bytes;
    };
    static constexpr size_t kRecordWake = kRecordSlots / 2;

    void Run();
    // On the writing thread: the queued datagrams as lines.
    std::string TakeRecordLines();
    // The interface's name, or its number once it is gone; empty for 0. Asked of the system
    // once per interface, by whichever thread makes the lines.
    const std::string& InterfaceName(uint32_t index);
    size_t QueuedRecords() const {
        return m_recordTail.load(std::memory_order_acquire) -
               m_recordHead.load(std::memory_order_acquire);
    }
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
    std::atomic<bool> m_failed{false};
    bool m_failureTaken = false;
    uint64_t m_dropped = 0;

    // Held while writing to the file, so a write never runs under m_mutex.
    std::mutex m_fileMutex;
    std::FILE* m_file = nullptr;
    std::thread m_thread;

    // The datagrams' ring: one producer (AppendDatagram), one consumer (the writing thread).
    std::unique_ptr<RecordSlot[]> m_records;
    std::atomic<bool> m_takingRecords{false};
    alignas(64) std::atomic<size_t> m_recordHead{0};
    alignas(64) std::atomic<size_t> m_recordTail{0};
    protocol::OwnedCounter m_droppedRecords;  // the producer's
    uint64_t m_droppedRecordsAtOpen = 0;      // under m_mutex
    std::map<uint32_t, std::string> m_interfaceNames;
};

}  // namespace quarventa::wirelog
