/*
 * Keeps DICOM images waiting to be sent in an owner-only folder, one durably written file per
 * image, each named by a zero-padded number so that name order is queue order. An exclusive flock
 * on queue.lock lets only one process own the folder. open() rebuilds the in-memory list from the
 * folder: it drops unfinished writes, restores images awaiting storage commitment from their
 * ".commit" records, and numbers new names past every existing queue name. sendDue() sends due
 * images in batches through a caller's store function, then either deletes accepted ones or
 * records them as awaiting commitment and asks the commit function. applyReport() later removes
 * committed images and requeues failed ones. m_mutex guards the list and is released around every
 * call out to store and commit, while m_sending lets only one send pass run at a time.
 */
#include "archive_io/send_queue.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive_io/dicom_file_parse.h"
#include "archive_io/durable_write.h"
#include "archive_io/uid.h"
#include "platform/durable_file.h"
#include "platform/owner_only_folder.h"
#include "platform/regular_file.h"

namespace archive {

namespace {

// nameOf pads to twelve digits, so numbers up to 999999999999 give twelve-digit names and larger
// ones give longer names.
constexpr std::size_t kNameDigits = 12; // at least; more once the numbers need them
constexpr std::size_t kMostDigits = 20; // 18446744073709551615 is the largest number
constexpr const char* kLockName = "queue.lock";
constexpr const char* kRejectedName = "rejected";
constexpr const char* kCommitSuffix = ".commit";
constexpr std::size_t kNamesInANote = 10;

std::string nameOf(std::uint64_t number)
{
    char name[32];
    std::snprintf(name, sizeof name, "%012llu.dcm", static_cast<unsigned long long>(number));
    return name;
}

// The number of a queued image's name ("000000000042.dcm" is 42), or
// nothing. Only the one name nameOf gives a number counts, so that every
// queued file has one number and the numbers sort as the queue wrote them.
std::optional<std::uint64_t> numberOf(const std::string& name)
{
    // The subtraction saturates at zero, so names shorter than ".dcm" give zero digits and are
    // rejected below.
    const std::size_t digits = name.size() - std::min<std::size_t>(name.size(), 4);
    if (digits < kNameDigits || digits > kMostDigits || name.compare(digits, 4, ".dcm") != 0)
        return std::nullopt;
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        // The subtraction is done unsigned, so a character below '0' wraps to a huge value and
        // fails the `> 9` test just like one above '9'.
        const unsigned digit = unsigned(name[i] - '0');
        // Rejecting when number exceeds (max - digit) / 10 keeps number * 10 + digit within
        // uint64, so a 20-digit name above 18446744073709551615 yields nothing.
        if (digit > 9 || number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        number = number * 10 + digit;
    }
    // The round trip rejects any spelling nameOf would not produce, e.g. "0000000000042.dcm" (13
    // digits) parses as 42 but nameOf(42) is "000000000042.dcm".
    if (nameOf(number) != name)
        return std::nullopt;
    return number;
}

// "000000000042.commit" for "000000000042.dcm", and back.
std::string commitNameOf(const std::string& image)
{
    // Drops the last four characters, so it expects a name ending in ".dcm".
    return image.substr(0, image.size() - 4) + kCommitSuffix;
}

std::optional<std::string> imageNameOf(const std::string& commitName)
{
    const std::size_t suffix = std::strlen(kCommitSuffix);
    // The stem must be non-empty and, with ".dcm" added, a valid queue name; "000000000042.commit"
    // maps to "000000000042.dcm", while "x.commit" maps to nothing.
    if (commitName.size() <= suffix
        || commitName.compare(commitName.size() - suffix, suffix, kCommitSuffix) != 0)
        return std::nullopt;
    const std::string image = commitName.substr(0, commitName.size() - suffix) + ".dcm";
    if (!numberOf(image))
        return std::nullopt;
    return image;
}

// What a write of a queued image or its commitment record leaves when it
// did not finish (see platform/durable_file.h): "." + the name + "." + a
// random suffix.
bool isUnfinishedWrite(const std::string& name)
{
    if (name.size() < 2 || name.front() != '.')
        return false;
    // Strips the leading dot and the last dot-suffix, e.g. ".000000000042.dcm.XXXXXX" gives
    // "000000000042.dcm"; both image and record names count.
    const std::string written = name.substr(1, name.rfind('.') - 1);
    return numberOf(written).has_value() || imageNameOf(written).has_value();
}

// The commitment record: "Key=value" lines.
std::string recordText(const QueuedImage& image)
{
    return "TransactionUID=" + image.transactionUid + "\nSOPClassUID=" + image.sop.sopClass
        + "\nSOPInstanceUID=" + image.sop.sopInstance + "\n";
}

// A line without '=' fails the whole record, unknown keys are ignored, a repeated key overwrites,
// and all three values must end up non-empty.
bool readRecord(const std::string& text, QueuedImage& image)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            return false;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "TransactionUID")
            image.transactionUid = value;
        else if (key == "SOPClassUID")
            image.sop.sopClass = value;
        else if (key == "SOPInstanceUID")
            image.sop.sopInstance = value;
    }
    return !image.transactionUid.empty() && !image.sop.sopClass.empty()
        && !image.sop.sopInstance.empty();
}

void removeQuietly(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::remove(path, error);
}

std::string secondsText(std::chrono::milliseconds delay)
{
    char text[32];
    // Prints milliseconds as seconds with %g, e.g. 1500 ms gives "1.5 s".
    std::snprintf(text, sizeof text, "%g s", double(delay.count()) / 1000);
    return text;
}

std::string kindOf(std::filesystem::file_type type)
{
    switch (type) {
    case std::filesystem::file_type::symlink:
        return "a symbolic link";
    case std::filesystem::file_type::directory:
        return "a folder";
    case std::filesystem::file_type::fifo:
        return "a FIFO";
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::character:
        return "a device";
    default:
        return "not a regular file";
    }
}

} // namespace

// The queue takes ownership of lockFd; the destructor's close releases the flock.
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
    if (const Status created = files::createOwnerOnlyFolder(folder.string()); !created.ok())
        return Status::failure("cannot create the send queue " + name + ": " + created.message());
    const std::filesystem::path lockPath = folder / kLockName;
    // A planted symbolic link is not followed, and a FIFO in its place
    // neither blocks the open nor passes for the lock.
    const int fd = ::open(lockPath.c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0)
        return Status::failure("cannot open the send queue " + name + ": " + kLockName + ": "
                               + (errno == ELOOP ? "a symbolic link" : std::strerror(errno)));
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return Status::failure("cannot open the send queue " + name + ": " + kLockName
                               + " is not a regular file");
    }
    // LOCK_NB fails at once with EWOULDBLOCK when another open file description holds the lock,
    // reported as the queue being in use.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        ::close(fd);
        if (reason == EWOULDBLOCK)
            return Status::failure("the send queue " + name + " is in use by another program");
        return Status::failure("cannot lock the send queue " + name + ": " + std::strerror(reason));
    }
    // At least one file per association, so every batch in sendDue makes progress.
    policy.filesPerAssociation = std::max<std::size_t>(policy.filesPerAssociation, 1);
    std::unique_ptr<SendQueue> opened(new SendQueue(folder, fd, policy));
    // On a failed scan `opened` is destroyed, which closes the descriptor and releases the lock;
    // `queue` is left as it was.
    if (Status scanned = opened->scanFolder(); !scanned.ok())
        return scanned;
    queue = std::move(opened);
    return Status::success();
}

Status SendQueue::scanFolder()
{
    std::error_code error;
    std::vector<std::pair<std::uint64_t, std::string>> images;
    std::vector<std::string> records; // commitment records, regular files
    std::vector<std::string> foreign;
    std::optional<std::uint64_t> highest; // of any entry with a queue name
    for (std::filesystem::directory_iterator it(m_folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        // symlink_status describes links themselves, so no entry is followed while it is sorted
        // into a kind.
        const std::filesystem::file_type type = it->symlink_status(typeError).type();
        if (typeError)
            continue; // gone meanwhile
        const bool regular = type == std::filesystem::file_type::regular;
        // Order matters: unfinished writes go first, then commit records, then numbered regular
        // files as images, then numbered non-regular entries (counted for numbering but listed as
        // foreign), then everything else except the lock file and the rejected folder.
        if (regular && isUnfinishedWrite(name)) {
            // An enqueue that did not finish never reported success, so
            // nobody counts on this file; it may be cut short.
            std::error_code removeError;
            std::filesystem::remove(it->path(), removeError);
        } else if (regular && imageNameOf(name)) {
            records.push_back(name);
        } else if (const auto number = numberOf(name); number && regular) {
            images.emplace_back(*number, name);
            highest = std::max(highest.value_or(0), *number);
        } else if (number) {
            highest = std::max(highest.value_or(0), *number);
            // Never followed: a link may point anywhere, a FIFO blocks a reader.
            foreign.push_back(name + " (" + kindOf(type) + ")");
        } else if (!((name == kLockName && regular)
                     || (name == kRejectedName && type == std::filesystem::file_type::directory))) {
            foreign.push_back(name);
        }
    }
    if (error)
        return Status::failure("cannot list the send queue '" + m_folder.string()
                               + "': " + error.message());
    // Sorted by number, so the in-memory order is the order in which the images were queued.
    std::sort(images.begin(), images.end());
    const auto now = QueueClock::now();
    for (const auto& [number, name] : images)
        m_images.push_back({name, m_folder / name, 0, now, {}});
    // Images sent before the console stopped await their commitment; asked
    // for again at once, as a report may have come while nobody listened.
    for (const std::string& record : records) {
        // The dereference holds because only names accepted by imageNameOf were added to records.
        const auto image = find(*imageNameOf(record));
        const files::RegularFileRead read =
            files::readRegularFile((m_folder / record).string(), 4096, files::Symlinks::Refuse);
        QueuedImage parsed;
        // A record without its image, unreadable, or missing a key is deleted; any image it named
        // stays Queued and is sent again.
        if (image == m_images.end() || !read.ok || !readRecord(read.content, parsed)) {
            // No image, or a record cut short: the image (if any) is sent again.
            removeQuietly(m_folder / record);
            continue;
        }
        image->state = ImageState::AwaitingCommitment;
        image->sop = parsed.sop;
        image->transactionUid = parsed.transactionUid;
    }
    // New names go past every queue name in the folder, so that none is
    // written over a link, FIFO or folder that wears one.
    if (highest)
        m_nextNumber = *highest + 1;
    if (!foreign.empty()) {
        std::sort(foreign.begin(), foreign.end());
        std::string note =
            "Send queue '" + m_folder.string() + "': left alone, not queued images: ";
        // At most kNamesInANote names, sorted; with 13 foreign entries the note lists 10 and ends
        // " and 3 more".
        for (std::size_t i = 0; i < foreign.size() && i < kNamesInANote; ++i)
            note += (i > 0 ? ", " : "") + foreign[i];
        if (foreign.size() > kNamesInANote)
            note += " and " + std::to_string(foreign.size() - kNamesInANote) + " more";
        m_notes.push_back(note);
    }
    return Status::success();
}

Status SendQueue::enqueue(std::span<const std::uint8_t> dicomFile, std::string* name)
{
    // The whole-image check runs before the lock, so a bad image never takes a number.
    if (Status whole = checkWholeImage(dicomFile); !whole.ok())
        return Status::failure("cannot queue the image: " + whole.message());
    std::lock_guard lock(m_mutex);
    // A name taken since the queue opened (by anything at all) is skipped.
    std::error_code taken;
    // Steps past numbers whose name already exists as any kind of entry, up to 100 of them, and
    // stops at 0, the wrapped value that means no numbers are left.
    for (int skipped = 0; m_nextNumber != 0 && skipped < 100
         && std::filesystem::symlink_status(m_folder / nameOf(m_nextNumber), taken).type()
             != std::filesystem::file_type::not_found;
         ++skipped)
        ++m_nextNumber;
    if (m_nextNumber == 0) // past the largest number
        return Status::failure("cannot queue the image: the send queue has run out of names");
    const std::string next = nameOf(m_nextNumber);
    const std::filesystem::path path = m_folder / next;
    // The number advances only after a durable write, so a failed write leaves it free for the
    // next enqueue.
    if (Status written = writeFileDurably(path, dicomFile); !written.ok())
        return Status::failure("cannot queue the image: " + written.message());
    ++m_nextNumber;
    m_images.push_back({next, path, 0, QueueClock::now(), {}});
    if (name != nullptr)
        *name = next;
    return Status::success();
}

Status SendQueue::enqueueFile(const std::filesystem::path& dicomFile, std::string* name)
{
    std::string bytes, reason;
    if (readDicomFileBytes(dicomFile, bytes, reason) != FileFault::None)
        return Status::failure("cannot queue '" + dicomFile.string() + "': " + reason);
    const Status queued =
        enqueue(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), name);
    // Every failure from enqueue starts with this prefix, which is replaced by the file's name.
    const std::string prefix = "cannot queue the image: ";
    if (!queued.ok())
        return Status::failure("cannot queue '" + dicomFile.string()
                               + "': " + queued.message().substr(prefix.size()));
    return queued;
}

std::vector<QueuedImage> SendQueue::pending() const
{
    std::lock_guard lock(m_mutex);
    // A copy, so callers can read it without holding the lock.
    return m_images;
}

std::optional<QueueClock::time_point> SendQueue::nextAttempt() const
{
    std::lock_guard lock(m_mutex);
    if (m_images.empty())
        return std::nullopt;
    // Includes images awaiting commitment, whose attempt is when their report becomes overdue.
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
    // Only pulls attempts forward to now; one already due stays as it is.
    for (auto& image : m_images)
        image.nextAttempt = std::min(image.nextAttempt, now);
}

// Called with m_mutex held. Returns the delay until the next attempt.
std::chrono::milliseconds SendQueue::keep(QueuedImage& image, const std::string& why,
                                          QueueClock::time_point now)
{
    ++image.failures;
    // The delay doubles with each failure from firstDelay and is capped at longestDelay; with 10 s
    // and 600 s the delays run 10, 20, 40, 80, 160, 320 s, and then 600 s. Capping the doublings
    // at 20 bounds the shift.
    const int doublings = std::min(image.failures - 1, 20);
    const auto delay =
        std::min(m_policy.firstDelay * (std::int64_t(1) << doublings), m_policy.longestDelay);
    image.nextAttempt = now + delay;
    image.lastResult = why;
    return delay;
}

// Called with m_mutex held.
bool SendQueue::moveToRejected(const std::string& name, std::string& where)
{
    const std::filesystem::path rejected = m_folder / kRejectedName;
    // An existing entry named rejected passes mkdir; the lstat below then requires it to be a real
    // folder, not a link to one.
    if (::mkdir(rejected.c_str(), 0755) != 0 && errno != EEXIST) {
        where = std::string("cannot make the folder rejected: ") + std::strerror(errno);
        return false;
    }
    struct stat status = {};
    if (::lstat(rejected.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        where = "rejected is not a folder";
        return false;
    }
    // Never over an earlier rejected file of the same name.
    for (int copy = 0; copy < 1000; ++copy) {
        const std::string target = name + (copy == 0 ? "" : "." + std::to_string(copy));
        const std::filesystem::path to = rejected / target;
        // RENAME_NOREPLACE fails with EEXIST instead of overwriting, so "000000000042.dcm" already
        // in rejected is followed by "000000000042.dcm.1", then ".2", up to ".999".
        if (::renameat2(AT_FDCWD, (m_folder / name).c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE)
            == 0) {
            where = std::string(kRejectedName) + "/" + target;
            return true;
        }
        if (errno != EEXIST) {
            where = std::string("cannot move it to rejected: ") + std::strerror(errno);
            return false;
        }
    }
    where = "cannot move it to rejected: too many of that name there";
    return false;
}

// Called with m_mutex held: an image that is not sent as it stands.
void SendQueue::setAside(const std::string& name, FileFault fault, const std::string& why,
                         QueueClock::time_point now, SendPass& pass)
{
    const auto image = std::find_if(m_images.begin(), m_images.end(),
                                    [&](const QueuedImage& q) { return q.name == name; });
    if (image == m_images.end())
        return;
    const std::string line = "Send queue: " + name + " ";
    // An unreadable file may be a passing condition, so it keeps its place and backs off like a
    // failed send.
    if (fault == FileFault::Unreadable) {
        const auto delay = keep(*image, line + why, now);
        ++pass.kept;
        pass.log.push_back(line + why + "; kept in the queue, next attempt in "
                           + secondsText(delay));
        return;
    }
    if (fault == FileFault::Damaged) {
        // Never sent and never deleted: moved aside for someone to look at.
        std::string where;
        if (moveToRejected(name, where))
            pass.log.push_back(line + "is not a whole image (" + why + "); moved to " + where);
        else
            pass.log.push_back(line + "is not a whole image (" + why + "); " + where
                               + "; it stays in the queue's folder and is not sent");
    } else {
        // Any fault other than Unreadable or Damaged leaves the file where it is and drops it from
        // the list.
        pass.log.push_back(line + why + "; left alone and no longer sent");
    }
    ++pass.setAside;
    m_images.erase(image);
}

std::vector<QueuedImage>::iterator SendQueue::find(const std::string& name)
{
    // Linear search by name; callers hold m_mutex.
    return std::find_if(m_images.begin(), m_images.end(),
                        [&](const QueuedImage& q) { return q.name == name; });
}

// Called with m_mutex held: the record goes to disk before the archive is
// asked, so that its report always finds the image awaiting it.
Status SendQueue::markAwaiting(QueuedImage& image, const StoreResult& result,
                               const std::string& transactionUid, QueueClock::time_point now)
{
    // Works on a copy, so the image stays Queued unless the record reached disk.
    QueuedImage awaiting = image;
    awaiting.state = ImageState::AwaitingCommitment;
    awaiting.sop = {result.sopClass, result.sopInstance};
    awaiting.transactionUid = transactionUid;
    // The report is expected within commitmentWait; after that sendDue treats the image as overdue
    // and asks again.
    awaiting.nextAttempt = now + m_policy.commitmentWait;
    const std::string text = recordText(awaiting);
    if (Status written = writeFileDurably(
            m_folder / commitNameOf(image.name),
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        !written.ok())
        return written;
    image = std::move(awaiting);
    return Status::success();
}

// Asks the archive to commit the named images, awaiting under `transactionUid`.
void SendQueue::askCommitment(const CommitFunction& commit, const std::string& transactionUid,
                              const std::vector<std::string>& names, QueueClock::time_point now,
                              SendPass& pass)
{
    std::vector<SopReference> images;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& name : names)
            if (const auto image = find(name); image != m_images.end())
                images.push_back(image->sop);
    }
    if (images.empty())
        return;
    const Status asked = commit(transactionUid, images);
    if (asked.ok())
        return;
    // Stored all the same: only the question is asked again, after a delay.
    std::lock_guard lock(m_mutex);
    // The images stay AwaitingCommitment; the backoff only delays the next question, which the
    // overdue path then asks.
    for (const auto& name : names)
        if (const auto image = find(name);
            image != m_images.end() && image->state == ImageState::AwaitingCommitment)
            keep(*image, asked.message(), now);
    pass.log.push_back(asked.message() + "; " + std::to_string(names.size())
                       + " image(s) await commitment and it is asked for again later");
}

// Images whose report is overdue: asked for again, by transaction. Without
// storage commitment (it was turned off) they are forgotten, as the archive
// accepted them.
void SendQueue::askOverdue(const CommitFunction& commit, const std::vector<std::string>& names,
                           QueueClock::time_point now, SendPass& pass)
{
    std::map<std::string, std::vector<std::string>> byTransaction;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& name : names) {
            const auto image = find(name);
            if (image == m_images.end() || image->state != ImageState::AwaitingCommitment)
                continue;
            // An empty commit function means storage commitment is off: the archive already
            // accepted the image, so the image and its record are deleted.
            if (!commit) {
                removeQuietly(image->path);
                removeQuietly(m_folder / commitNameOf(name));
                pass.log.push_back("Send queue: " + name
                                   + " was stored; storage commitment is off, so it is "
                                     "no longer kept");
                m_images.erase(image);
                continue;
            }
            image->nextAttempt = now + m_policy.commitmentWait;
            // Grouped by transaction so that each earlier transaction is asked about once, with
            // all its overdue images.
            byTransaction[image->transactionUid].push_back(name);
        }
    }
    for (const auto& [transactionUid, group] : byTransaction) {
        pass.log.push_back("Send queue: no commitment report yet for "
                           + std::to_string(group.size()) + " image(s); asked for again");
        askCommitment(commit, transactionUid, group, now, pass);
    }
}

SendPass SendQueue::sendDue(const StoreFunction& store, QueueClock::time_point now,
                            const SendStop* stop, const CommitFunction& commit)
{
    // m_sending lets only one pass run at a time; m_mutex is taken only in short spans, so enqueue
    // and reports proceed during sending.
    std::lock_guard sending(m_sending);
    std::vector<std::string> due, overdue;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& image : m_images)
            if (image.nextAttempt <= now)
                (image.state == ImageState::AwaitingCommitment ? overdue : due)
                    .push_back(image.name);
    }
    SendPass pass;
    // A requested stop is checked before the overdue questions and before each batch; a batch
    // already handed to store runs to its end.
    if (!overdue.empty() && !(stop != nullptr && stop->stopRequested()))
        askOverdue(commit, overdue, now, pass);
    bool removed = false, unreachable = false;
    std::size_t unsent = 0; // kept without a line of their own
    std::size_t next = 0;
    while (next < due.size() && !unreachable && !(stop != nullptr && stop->stopRequested())) {
        // Each image is looked at before it goes: only whole images leave.
        std::vector<std::string> batch;
        while (next < due.size() && batch.size() < m_policy.filesPerAssociation) {
            const std::string& name = due[next++];
            // Each file is checked before it joins a batch; faulty ones are set aside and do not
            // take a batch slot.
            const DicomFileCheck check = checkDicomFile(m_folder / name);
            if (check.fault == FileFault::None) {
                batch.push_back(name);
                continue;
            }
            std::lock_guard lock(m_mutex);
            setAside(name, check.fault, check.reason, now, pass);
        }
        if (batch.empty())
            continue;
        std::vector<std::filesystem::path> files;
        for (const auto& name : batch)
            files.push_back(m_folder / name);
        // store runs without m_mutex; its results are matched to the batch by position.
        const std::vector<StoreResult> results = store(files);
        // One transaction UID per batch, made only when commitment is on.
        const std::string transactionUid = commit ? generateUid(kDefaultUidRoot) : std::string();
        std::vector<std::string> awaiting;

        std::unique_lock lock(m_mutex);
        for (std::size_t k = 0; k < batch.size(); ++k) {
            const auto image = find(batch[k]);
            // An image removed from the list while store ran is skipped.
            if (image == m_images.end())
                continue;
            const StoreResult result = k < results.size()
                ? results[k]
                : StoreResult{files[k], StoreOutcome::NotSent, 0, "no result for " + batch[k]};
            std::string why = result.text;
            if (result.outcome == StoreOutcome::Damaged) {
                setAside(batch[k], FileFault::Damaged, result.text, now, pass);
                continue;
            }
            if (result.outcome == StoreOutcome::Accepted && commit) {
                const Status marked = markAwaiting(*image, result, transactionUid, now);
                if (marked.ok()) {
                    pass.log.push_back(result.text + "; awaiting its storage commitment");
                    ++pass.accepted;
                    awaiting.push_back(batch[k]);
                    continue;
                }
                // Not recorded, so not asked for: it goes again later.
                why += "; cannot record it as awaiting commitment: " + marked.message();
            } else if (result.outcome == StoreOutcome::Accepted) {
                std::error_code error;
                std::filesystem::remove(image->path, error);
                // The image leaves the list only when its file was deleted.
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
            // After the first unreachable result, later ones are counted into one summary line
            // instead of one line each.
            if (result.outcome == StoreOutcome::NotSent && unreachable) {
                ++unsent;
                continue;
            }
            // The first NotSent marks the archive unreachable, which ends the outer loop after
            // this batch.
            unreachable = unreachable || result.outcome == StoreOutcome::NotSent;
            pass.log.push_back(why + "; kept in the queue, next attempt in " + secondsText(delay));
        }
        if (!awaiting.empty()) {
            // The report may arrive before the commit request returns, and applyReport needs
            // m_mutex, so the lock is released first.
            lock.unlock(); // the report may come before the request returns
            askCommitment(commit, transactionUid, awaiting, now, pass);
        }
    }
    if (unreachable) {
        // The archive cannot be reached: the images not tried wait as if they had failed.
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < due.size(); ++i) {
            const auto image = find(due[i]);
            // Images still Queued and due here, such as those never tried in this pass, are backed
            // off as if they had failed.
            if (image != m_images.end() && image->state == ImageState::Queued
                && image->nextAttempt <= now) {
                keep(*image, "the archive was not reached", now);
                ++pass.kept;
                ++unsent;
            }
        }
    }
    if (unsent > 0)
        pass.log.push_back(std::to_string(unsent) + " more image(s) kept in the send queue");
    // The folder is synced only after deletions; losing one merely sends an image twice.
    if (removed)
        (void)files::syncFolder(
            m_folder.string()); // a removal that is lost only sends an image twice
    return pass;
}

CommitmentPass SendQueue::applyReport(const CommitmentReport& report)
{
    CommitmentPass pass;
    std::vector<std::string> unknown;
    const auto awaiting = [&](const SopReference& sop) {
        return std::find_if(m_images.begin(), m_images.end(), [&](const QueuedImage& q) {
            // Matched by SOP Instance UID among images awaiting commitment only; any other UID is
            // counted as unknown.
            return q.state == ImageState::AwaitingCommitment
                && q.sop.sopInstance == sop.sopInstance;
        });
    };
    {
        std::lock_guard lock(m_mutex);
        const auto now = QueueClock::now();
        for (const SopReference& sop : report.committed) {
            const auto image = awaiting(sop);
            if (image == m_images.end()) {
                unknown.push_back(sop.sopInstance);
                continue;
            }
            // The image first: a record left without one is dropped at the next open.
            std::error_code error;
            // The image file is deleted first: if that fails, both files stay and the image keeps
            // awaiting commitment, while a record left without its image is dropped at the next
            // open.
            std::filesystem::remove(image->path, error);
            if (error) {
                pass.log.push_back("Send queue: " + image->name
                                   + " is committed but cannot be removed: " + error.message());
                continue;
            }
            removeQuietly(m_folder / commitNameOf(image->name));
            pass.log.push_back("Send queue: " + image->name + " committed by the archive");
            pass.committed.push_back(image->name + " " + sop.sopInstance);
            ++m_committed;
            m_images.erase(image);
        }
        for (const CommitmentFailure& failure : report.failed) {
            const auto image = awaiting(failure.sop);
            if (image == m_images.end()) {
                unknown.push_back(failure.sop.sopInstance);
                continue;
            }
            // A failed commitment drops the record and returns the image to Queued, so it is
            // stored again after the backoff.
            removeQuietly(m_folder / commitNameOf(image->name));
            image->state = ImageState::Queued;
            image->transactionUid.clear();
            const std::string why = "Send queue: " + image->name
                + " not committed by the archive: " + failureReasonText(failure.reason);
            const auto delay = keep(*image, why, now);
            pass.log.push_back(why + "; sent again in " + secondsText(delay));
            ++pass.failed;
        }
    }
    if (!unknown.empty())
        pass.log.push_back("Storage commitment report " + report.transactionUid + ": "
                           + std::to_string(unknown.size())
                           + " image(s) not awaited by the queue, ignored");
    if (!pass.committed.empty())
        (void)files::syncFolder(m_folder.string());
    return pass;
}

std::size_t SendQueue::committedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_committed;
}

std::string SendQueue::summary() const
{
    std::lock_guard lock(m_mutex);
    std::size_t queued = 0, awaiting = 0, failed = 0;
    // Failed means Queued with at least one failure; awaiting images are counted apart whatever
    // their failures.
    for (const auto& image : m_images)
        if (image.state == ImageState::AwaitingCommitment)
            ++awaiting;
        else if (image.failures > 0)
            ++failed;
        else
            ++queued;
    return std::to_string(queued) + " queued, " + std::to_string(awaiting)
        + " sent awaiting commitment, " + std::to_string(failed) + " failed, "
        + std::to_string(m_committed) + " committed";
}

std::string stateText(const QueuedImage& image)
{
    if (image.state == ImageState::AwaitingCommitment)
        return "sent, awaiting commitment";
    if (image.failures > 0)
        return "failed: " + image.lastResult;
    return "queued";
}

} // namespace archive
