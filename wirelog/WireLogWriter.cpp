/*
 * Collects log lines in memory for a background thread to write in batches, or writes them
 * straight from Append when the interval is zero. One mutex guards the buffer and the state, the
 * other the file; code that holds the file mutex may take m_mutex, but not the other way round,
 * and Open locks both at once. After a failed write the file is closed, and further lines are only
 * counted until the log is opened again.
 */
#include "WireLogWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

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
    // Joins the thread of an earlier log first: assigning to m_thread while it is joinable would
    // end the program.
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
        m_failureTaken = false;
        m_dropped = 0;
    }
    if (m_flushInterval.count() > 0) m_thread = std::thread(&WireLogWriter::Run, this);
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

void WireLogWriter::Run() {
    while (true) {
        std::string text;
        bool closing = false;
        {
            std::unique_lock lock(m_mutex);
            // The condition is tested before sleeping, so a wake sent while the thread was busy
            // writing is not lost. On a timeout the swap happens just the same.
            m_wake.wait_for(lock, m_flushInterval,
                            [this] { return m_closing || m_pending.size() >= kEarlyWrite; });
            text.swap(m_pending);
            // Read under the same lock as the swap, so the text taken in the last round includes
            // what was appended before closing was set, and is written before the thread leaves.
            closing = m_closing;
        }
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
    // Keeps the first failure until Open resets it. Locks m_mutex, so the caller must not hold it.
    if (!m_failure) m_failure = "cannot write the wire log " + m_path + ": " + what;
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
    return m_dropped;
}

}  // namespace quarventa::wirelog
