#include "WireLogWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "protocol/InterfaceName.h"

namespace quarventa::wirelog {

namespace {

// Past this much unwritten text the writing thread is woken early.
constexpr size_t kEarlyWrite = 1 << 20;

}  // namespace

WireLogWriter::WireLogWriter(std::chrono::milliseconds flushInterval)
    : m_flushInterval(flushInterval) {}

WireLogWriter::~WireLogWriter() {
    Close();
}

bool WireLogWriter::Open(const std::string& path) {
    Close();
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file) return false;
    {
        std::scoped_lock lock(m_mutex, m_fileMutex);
        m_path = path;
        m_file = file;
        m_open = true;
        m_closing = false;
        m_failure.reset();
        m_failed.store(false, std::memory_order_relaxed);
        m_failureTaken = false;
        m_dropped = 0;
        m_droppedRecordsAtOpen = m_droppedRecords.Value();
    }
    if (m_flushInterval.count() > 0) {
        // Once, and before the thread exists; its pages are touched only as slots are used.
        if (!m_records) m_records = std::make_unique_for_overwrite<RecordSlot[]>(kRecordSlots);
        m_recordHead.store(0, std::memory_order_relaxed);
        m_recordTail.store(0, std::memory_order_relaxed);
        m_takingRecords.store(true, std::memory_order_relaxed);
        m_thread = std::thread(&WireLogWriter::Run, this);
    }
    return true;
}

bool WireLogWriter::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_open;
}

void WireLogWriter::Append(std::string_view line) {
    if (m_flushInterval.count() == 0) {
        {
            // Released before the file mutex is taken, because WriteOut may lock m_mutex itself.
            std::lock_guard lock(m_mutex);
            if (!m_open) return;
        }
        std::string text(line);
        text += '\n';
        std::lock_guard file(m_fileMutex);
        WriteOut(text);
        return;
    }
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_open) return;
        // The 1 is for the newline: with 8,388,600 bytes pending, a line of 7 still fits and one
        // of 8 is dropped.
        if (m_failure || m_pending.size() + line.size() + 1 > kMaxPending) {
            ++m_dropped;
            return;
        }
        m_pending.append(line);
        m_pending += '\n';
        wake = m_pending.size() >= kEarlyWrite;
    }
    if (wake) m_wake.notify_one();
}

void WireLogWriter::AppendDatagram(std::chrono::system_clock::time_point time,
                                   std::string_view direction, const WireEndpoint& peer,
                                   std::span<const uint8_t> bytes, std::string_view error,
                                   uint32_t interfaceIndex) {
    if (m_flushInterval.count() == 0) {
        Append(LineText(DatagramRecord(
            {time, direction, peer, {}, InterfaceName(interfaceIndex), bytes, error})));
        return;
    }
    if (!m_takingRecords.load(std::memory_order_relaxed)) return;
    const size_t tail = m_recordTail.load(std::memory_order_relaxed);
    if (bytes.size() > protocol::kMaxDatagramSize ||
        tail - m_recordHead.load(std::memory_order_acquire) == kRecordSlots ||
        m_failed.load(std::memory_order_relaxed)) {
        m_droppedRecords.Add();
        return;
    }
    RecordSlot& slot = m_records[tail % kRecordSlots];
    slot.time = time;
    slot.out = direction == "out";
    slot.peer = peer;
    slot.interfaceIndex = interfaceIndex;
    const size_t errorLength = std::min(error.size(), slot.error.size() - 1);
    std::copy_n(error.begin(), errorLength, slot.error.begin());
    slot.error[errorLength] = '\0';
    slot.length = static_cast<uint32_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), slot.bytes.begin());
    m_recordTail.store(tail + 1, std::memory_order_release);
    if (tail + 1 - m_recordHead.load(std::memory_order_acquire) == kRecordWake) {
        // Rarely: half the slots are taken before the interval is up. Through the mutex, so the
        // writing thread cannot miss the call between its test and its wait.
        { std::lock_guard lock(m_mutex); }
        m_wake.notify_one();
    }
}

std::string WireLogWriter::TakeRecordLines() {
    std::string text;
    size_t head = m_recordHead.load(std::memory_order_relaxed);
    while (head != m_recordTail.load(std::memory_order_acquire)) {
        const RecordSlot& slot = m_records[head % kRecordSlots];
        const WireDatagram datagram{slot.time,
                                    slot.out ? "out" : "in",
                                    slot.peer,
                                    {},
                                    InterfaceName(slot.interfaceIndex),
                                    {slot.bytes.data(), slot.length},
                                    std::string_view(slot.error.data())};
        text += LineText(DatagramRecord(datagram));
        text += '\n';
        ++head;
        m_recordHead.store(head, std::memory_order_release);
    }
    return text;
}

const std::string& WireLogWriter::InterfaceName(uint32_t index) {
    auto [it, added] = m_interfaceNames.try_emplace(index);
    if (added && index != 0) {
        it->second = protocol::InterfaceName(index);
    }
    return it->second;
}

void WireLogWriter::Run() {
    while (true) {
        std::string text;
        bool closing = false;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, m_flushInterval, [this] {
                return m_closing || m_pending.size() >= kEarlyWrite ||
                       QueuedRecords() >= kRecordWake;
            });
            text.swap(m_pending);
            closing = m_closing;
        }
        // Made into lines outside the lock; a datagram handed over before Close is in them.
        text += TakeRecordLines();
        if (!text.empty()) {
            std::lock_guard file(m_fileMutex);
            WriteOut(text);
        }
        if (closing) return;
    }
}

void WireLogWriter::Close() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_open) return;
        m_closing = true;
    }
    m_takingRecords.store(false, std::memory_order_relaxed);
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard file(m_fileMutex);
    if (m_file && std::fclose(m_file) != 0) Fail(std::strerror(errno));
    m_file = nullptr;
    std::lock_guard lock(m_mutex);
    m_open = false;
}

void WireLogWriter::WriteOut(const std::string& text) {
    if (!m_file) {
        std::lock_guard lock(m_mutex);
        m_dropped += static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
        return;
    }
    // Cleared so that a failure which sets no errno is reported as "write failed" and not with a
    // stale reason.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), m_file) == text.size();
    if (written && std::fflush(m_file) == 0) return;
    // Saved now because fclose may change errno.
    const int error = errno;
    // Whatever stdio still holds is lost with the file; closing it must not try again.
    std::fclose(m_file);
    m_file = nullptr;
    Fail(error ? std::strerror(error) : "write failed");
    std::lock_guard lock(m_mutex);
    // Each line ends in one newline, so three newlines mean three lines. The whole batch counts as
    // dropped, even if part of it reached the file.
    m_dropped += static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

void WireLogWriter::Fail(const std::string& what) {
    std::lock_guard lock(m_mutex);
    if (!m_failure) m_failure = "cannot write the wire log " + m_path + ": " + what;
    m_failed.store(true, std::memory_order_relaxed);
}

std::optional<std::string> WireLogWriter::TakeFailure() {
    std::lock_guard lock(m_mutex);
    if (!m_failure || m_failureTaken) return std::nullopt;
    m_failureTaken = true;
    return m_failure;
}

std::optional<std::string> WireLogWriter::Failure() const {
    std::lock_guard lock(m_mutex);
    return m_failure;
}

uint64_t WireLogWriter::DroppedLines() const {
    std::lock_guard lock(m_mutex);
    return m_dropped + m_droppedRecords.Value() - m_droppedRecordsAtOpen;
}

}  // namespace quarventa::wirelog
