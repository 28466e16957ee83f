/*
 * Keeps images waiting for an archive as numbered files in an owner-only folder, which one process
 * at a time holds through a lock file. open locks the folder and scans it into an in-memory list.
 * enqueue writes each new image durably under the next number. sendDue hands due images to a store
 * callback in batches, then removes accepted files and reschedules the rest with a doubling delay.
 * m_mutex guards the list and the counter, and m_sending keeps passes from overlapping, so the
 * callback runs without m_mutex and an enqueue is not held up by a send.
 */
#include "archive/send_queue.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "archive/durable_write.h"
#include "platform/durable_file.h"
#include "platform/owner_only_folder.h"

namespace archive {

namespace {

// Names are this many zero-padded digits plus ".dcm", so sorting the names as text sorts them by
// number.
constexpr std::size_t kNameDigits = 12;
constexpr const char* kLockName = "queue.lock";

// The number of a queued image's name ("000000000042.dcm" is 42), or nothing.
std::optional<std::uint64_t> numberOf(const std::string& name)
{
    // Only exactly sixteen characters ending in ".dcm" pass, so the lock file or "42.dcm" is not
    // taken for a queued image.
    if (name.size() != kNameDigits + 4 || name.compare(kNameDigits, 4, ".dcm") != 0)
        return std::nullopt;
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < kNameDigits; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return std::nullopt;
        number = number * 10 + std::uint64_t(name[i] - '0');
    }
    return number;
}

std::string nameOf(std::uint64_t number)
{
    char name[32];
    // "%012llu" pads to twelve digits: 42 becomes "000000000042.dcm".
    std::snprintf(name, sizeof name, "%012llu.dcm", static_cast<unsigned long long>(number));
    return name;
}

std::string secondsText(std::chrono::milliseconds delay)
{
    char text[32];
    // Milliseconds shown as seconds with %g: 1500 ms prints "1.5 s".
    std::snprintf(text, sizeof text, "%g s", double(delay.count()) / 1000);
    return text;
}

bool looksLikeDicomFile(std::span<const std::uint8_t> bytes)
{
    // A DICOM Part 10 file has a 128-byte preamble followed by "DICM"; at least one byte must
    // follow that marker.
    return bytes.size() > 132 && std::memcmp(bytes.data() + 128, "DICM", 4) == 0;
}

} // namespace

SendQueue::SendQueue(std::filesystem::path folder, int lockFd, RetryPolicy policy)
    : m_folder(std::move(folder)), m_lockFd(lockFd), m_policy(policy)
{
}

SendQueue::~SendQueue()
{
    ::close(m_lockFd); // releases the lock
}

Status SendQueue::open(const std::filesystem::path& folder, std::unique_ptr<SendQueue>& queue,
                       RetryPolicy policy)
{
    const std::string name = "'" + folder.string() + "'";
    // Owner-only: the queued images hold patient data.
    if (const std::optional<std::string> error = files::createOwnerOnlyFolder(folder.string()))
        return Status::failure("cannot create the send queue " + name + ": " + *error);
    const std::filesystem::path lockPath = folder / kLockName;
    // The lock file lives inside the queue folder; O_CREAT makes it on first use, readable and
    // writable only by the owner.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Status::failure("cannot open the send queue " + name + ": " + std::strerror(errno));
    // A non-blocking exclusive flock makes a second program on the same folder fail at once with
    // EWOULDBLOCK instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        ::close(fd);
        if (reason == EWOULDBLOCK)
            return Status::failure("the send queue " + name + " is in use by another program");
        return Status::failure("cannot lock the send queue " + name + ": " + std::strerror(reason));
    }
    // A batch size of zero would keep sendDue's batch loop from advancing, so it is raised to one.
    policy.filesPerAssociation = std::max<std::size_t>(policy.filesPerAssociation, 1);
    std::unique_ptr<SendQueue> opened(new SendQueue(folder, fd, policy));
    // If the scan fails, the new queue is destroyed, which closes fd and releases the lock, and
    // `queue` is left unchanged.
    if (Status scanned = opened->scanFolder(); !scanned.ok())
        return scanned;
    queue = std::move(opened);
    return Status::success();
}

Status SendQueue::scanFolder()
{
    std::error_code error;
    std::vector<std::string> names;
    // The error_code overloads keep the iteration from throwing; the loop ends at the first error,
    // which is reported after it.
    for (std::filesystem::directory_iterator it(m_folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name.front() == '.') {
            // An enqueue that did not finish never reported success, so
            // nobody counts on this file; it may be cut short.
            std::filesystem::remove(it->path(), error);
            if (error)
                return Status::failure("cannot clean the send queue '" + m_folder.string()
                                       + "': " + error.message());
        } else if (numberOf(name) && it->is_regular_file(error)) {
            names.push_back(name);
        }
    }
    if (error)
        return Status::failure("cannot list the send queue '" + m_folder.string()
                               + "': " + error.message());
    // Sorting keeps the queue in enqueue order, and numbering goes on after the highest name: if
    // "000000000007.dcm" sorts last, the next image gets 8.
    std::sort(names.begin(), names.end());
    const auto now = QueueClock::now();
    // Every image found is due at once, with no failures counted.
    for (const auto& name : names)
        m_images.push_back({name, m_folder / name, 0, now, {}});
    if (!names.empty())
        m_nextNumber = *numberOf(names.back()) + 1;
    return Status::success();
}

Status SendQueue::enqueue(std::span<const std::uint8_t> dicomFile, std::string* name)
{
    if (!looksLikeDicomFile(dicomFile))
        return Status::failure("cannot queue the image: it is not a DICOM file");
    // Holding m_mutex across the write keeps two enqueues from choosing the same number.
    std::lock_guard lock(m_mutex);
    const std::string next = nameOf(m_nextNumber);
    const std::filesystem::path path = m_folder / next;
    if (Status written = writeFileDurably(path, dicomFile); !written.ok())
        return Status::failure("cannot queue the image: " + written.message());
    // The number is used up only after a successful write, so a failed write leaves the counter
    // and the list unchanged.
    ++m_nextNumber;
    m_images.push_back({next, path, 0, QueueClock::now(), {}});
    if (name != nullptr)
        *name = next;
    return Status::success();
}

Status SendQueue::enqueueFile(const std::filesystem::path& dicomFile, std::string* name)
{
    std::ifstream in(dicomFile, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (!in.eof() || in.bad())
        return Status::failure("cannot queue '" + dicomFile.string() + "': cannot read it");
    return enqueue(bytes, name);
}

std::vector<QueuedImage> SendQueue::pending() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller can read it while a pass changes the list.
    return m_images;
}

std::optional<QueueClock::time_point> SendQueue::nextAttempt() const
{
    std::lock_guard lock(m_mutex);
    if (m_images.empty())
        return std::nullopt;
    // The earliest nextAttempt of any image, or nothing when the queue is empty.
    return std::min_element(m_images.begin(), m_images.end(),
                            [](const QueuedImage& a, const QueuedImage& b) {
                                return a.nextAttempt < b.nextAttempt;
                            })
        ->nextAttempt;
}

void SendQueue::makeAllDue()
{
    std::lock_guard lock(m_mutex);
    const auto now = QueueClock::now();
    for (auto& image : m_images)
        image.nextAttempt = std::min(image.nextAttempt, now);
}

// Called with m_mutex held. Returns the delay until the next attempt.
std::chrono::milliseconds SendQueue::keep(QueuedImage& image, const std::string& why,
                                          QueueClock::time_point now)
{
    ++image.failures;
    // The delay doubles with each failure from firstDelay and is capped at longestDelay; capping
    // the shift at 20 keeps the product bounded. With firstDelay 2 s, a third failure gives two
    // doublings and 8 s, unless longestDelay is shorter.
    const int doublings = std::min(image.failures - 1, 20);
    const auto delay =
        std::min(m_policy.firstDelay * (std::int64_t(1) << doublings), m_policy.longestDelay);
    image.nextAttempt = now + delay;
    image.lastResult = why;
    return delay;
}

SendPass SendQueue::sendDue(const StoreFunction& store, QueueClock::time_point now)
{
    // m_sending keeps a second pass from starting while one is under way; m_mutex is then taken
    // only for short steps.
    std::lock_guard sending(m_sending);
    std::vector<std::string> due;
    {
        std::lock_guard lock(m_mutex);
        // The due names are taken as a snapshot, so images enqueued during the pass wait for the
        // next one.
        for (const auto& image : m_images)
            if (image.nextAttempt <= now)
                due.push_back(image.name);
    }
    // Images are looked up again by name after each batch, since the list may have changed while
    // m_mutex was free.
    const auto find = [&](const std::string& name) {
        return std::find_if(m_images.begin(), m_images.end(),
                            [&](const QueuedImage& q) { return q.name == name; });
    };
    SendPass pass;
    bool removed = false, unreachable = false;
    std::size_t unsent = 0; // kept without a line of their own
    // Batches of filesPerAssociation images go to `store` together; once an image could not be
    // sent at all, no further batch is tried.
    for (std::size_t first = 0; first < due.size() && !unreachable;
         first += m_policy.filesPerAssociation) {
        const std::size_t last = std::min(due.size(), first + m_policy.filesPerAssociation);
        std::vector<std::filesystem::path> files;
        for (std::size_t i = first; i < last; ++i)
            files.push_back(m_folder / due[i]);
        // store runs without m_mutex, so enqueue, pending and nextAttempt are not held up by the
        // network.
        const std::vector<StoreResult> results = store(files);

        std::lock_guard lock(m_mutex);
        for (std::size_t i = first; i < last; ++i) {
            const auto image = find(due[i]);
            const std::size_t k = i - first;
            // Results are matched by position; if store returns fewer than it was given, the rest
            // count as not sent.
            const StoreResult result = k < results.size()
                ? results[k]
                : StoreResult{files[k], StoreOutcome::NotSent, 0, "no result for " + due[i]};
            std::string why = result.text;
            if (result.outcome == StoreOutcome::Accepted) {
                std::error_code error;
                // An accepted image leaves the list only once its file is gone.
                std::filesystem::remove(image->path, error);
                if (!error) {
                    pass.log.push_back(result.text);
                    ++pass.accepted;
                    removed = true;
                    m_images.erase(image);
                    continue;
                }
                // Sent, but still on disk: it goes again later, which an
                // archive takes as the same instance; better than losing it.
                why += "; cannot remove it from the queue: " + error.message();
            }
            const auto delay = keep(*image, why, now);
            ++pass.kept;
            // After the first NotSent, each later NotSent image is rescheduled and counted,
            // without a line of its own.
            if (result.outcome == StoreOutcome::NotSent && unreachable) {
                ++unsent;
                continue;
            }
            unreachable = unreachable || result.outcome == StoreOutcome::NotSent;
            pass.log.push_back(why + "; kept in the queue, next attempt in " + secondsText(delay));
        }
    }
    if (unreachable) {
        // The archive cannot be reached: the images not tried wait as if they had failed.
        std::lock_guard lock(m_mutex);
        // Images that no batch reached still have nextAttempt at or before now, which tells them
        // apart from those keep has just rescheduled. Take five due images, batches of two, and an
        // archive that cannot be reached. The first image gets a log line. The second and the
        // three untried ones are counted, and the log ends with "4 more image(s) kept in the send
        // queue".
        for (std::size_t i = 0; i < due.size(); ++i) {
            const auto image = find(due[i]);
            if (image != m_images.end() && image->nextAttempt <= now) {
                keep(*image, "the archive was not reached", now);
                ++pass.kept;
                ++unsent;
            }
        }
    }
    if (unsent > 0)
        pass.log.push_back(std::to_string(unsent) + " more image(s) kept in the send queue");
    // The folder is flushed once per pass, and only if a file was removed.
    if (removed)
        (void)files::syncFolder(
            m_folder.string()); // a removal that is lost only sends an image twice
    return pass;
}

} // namespace archive
