// Messaging stand-in: building, delivering, listing, reading and deleting
// messages in the shared mailbox folder (layout in NWC24Host.h).
#include "Platform/Host/HostFile.h"
#include "Platform/NWC24/NWC24Internal.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Platform::NWC24 {
namespace {

// The magic tells the two kinds of message object apart: the building calls accept only the first
// value, the reading calls only the second. NWC24CommitMsg sets it to 0, after which neither group
// accepts the object.
constexpr u32 kMagicNew = 0x4E455731;     // "NEW1": built by NWC24InitMsgObj
constexpr u32 kMagicStored = 0x53544F31;  // "STO1": from NWC24GetMsgObj
// 1,048,576 bytes: the most ReadFile accepts for a file and Parse for the length of a single part.
constexpr size_t kMaxMessageBytes = 1u << 20;

struct StoredMessage {
  u32 type = 0;
  u64 from = 0;
  u64 to = 0;
  std::string subject;
  std::string text;
  u32 charset = 0;
  u32 encoding = 0;
  u32 numAttached = 0;
  std::string attached[NWC24_MSG_ATTACHED_MAX];
  u32 attachedType[NWC24_MSG_ATTACHED_MAX] = {};
};


// Reports errno, so it has to be called before anything else can overwrite the failed call's
// value.
NWC24Err HostError(Console& c, const char* what, const std::string& path) {
  OSReport("NWC24: %s \"%s\" failed: %s\n", what, path.c_str(), std::strerror(errno));
  return Finish(c, NWC24_ERR_FATAL);
}

// Ten digits hold the largest u32, 4294967295, and the zero padding gives every name the same 14
// characters, which ListIds relies on. Message 7 becomes "/0000000007.msg".
std::string MessagePath(const std::string& box, u32 id) {
  char name[24];
  std::snprintf(name, sizeof name, "/%010u.msg", id);
  return box + name;
}

// Reads a whole file of at most kMaxMessageBytes; 1 read, 0 missing, -1
// failed (errno set), -2 too large.
int ReadFile(const std::string& path, std::string* out) {
  int fd = ::open(path.c_str(), O_RDONLY);
  // A missing file gets its own answer because callers treat it as an ordinary case: no such
  // message, or no counter yet.
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  out->clear();
  char buf[8192];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      // A signal interrupted the read before it delivered data; nothing is lost by trying again.
      if (errno == EINTR) continue;
      // close may change errno, and the caller prints the reason the read failed.
      int saved = errno;
      ::close(fd);
      errno = saved;
      return -1;
    }
    if (r == 0) break;
    out->append(buf, static_cast<size_t>(r));
    // Checked after each chunk, so memory use stays within one buffer of the limit however large
    // the file is. `out` then holds a partial file that must not be used.
    if (out->size() > kMaxMessageBytes) {
      ::close(fd);
      return -2;
    }
  }
  ::close(fd);
  return 1;
}

// Takes the next message id of a box; under the box's lock so that several
// programs sending to one box never take the same id.
bool TakeMessageId(const std::string& box, u32* id) {
  // The lock sits on a file of its own and is held from before the counter is read until its
  // successor is written. Releasing it in between would let two senders read the same number.
  std::string lockPath = box + "/.lock";
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0666);
  if (fd < 0) return false;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return false;
    }
  }
  std::string counterPath = box + "/next-id";
  std::string text;
  // Stays 1 when the counter is missing, unreadable, zero or out of range. Id 0 is never handed
  // out, and ListIds ignores it.
  u32 next = 1;
  if (ReadFile(counterPath, &text) == 1) {
    unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
    if (v > 0 && v <= 0xFFFFFFFFul) next = static_cast<u32>(v);
  }
  char out[16];
  // Stores the id for the next caller: taking 7 writes "8". After 4294967295 the u32 sum wraps to
  // 0, and 1 is written instead.
  std::snprintf(out, sizeof out, "%u\n", next + 1 == 0 ? 1u : next + 1);
  bool ok = Platform::WriteFileAtomically(counterPath, out, std::strlen(out));
  ::close(fd);  // releases the lock
  *id = next;
  return ok;
}

// The data may be null when the size is 0, so the append is skipped then. The closing newline is
// written even for an empty part and is not counted in the header's length; Parser::Body expects
// it.
void AppendPart(std::string& out, const char* header, const char* data, u32 size) {
  out += header;
  if (size) out.append(data, size);
  out += '\n';
}

// The sender is passed in because the `from` field of a new message object is never filled. Each
// part is preceded by its byte count, so its bytes may contain newlines or even the word "end"
// without confusing the reader.
std::string Serialise(const NWC24MsgObj& m, u64 from) {
  char line[96];
  std::string out = "NWC24MSG 1\n";
  // %016llu pads to at least 16 digits but does not cut: a u64 can take 20. Even then the three
  // lines need 66 characters and fit in `line`.
  std::snprintf(line, sizeof line, "type %u\nfrom %016llu\nto %016llu\n", m.type, static_cast<unsigned long long>(from),
                static_cast<unsigned long long>(m.to));
  out += line;
  std::snprintf(line, sizeof line, "subject %u\n", m.subjectLength);
  AppendPart(out, line, m.subject, m.subjectLength);
  std::snprintf(line, sizeof line, "text %u %u %u\n", m.textLength, m.charset, m.encoding);
  AppendPart(out, line, m.text, m.textLength);
  for (u32 i = 0; i < m.numAttached; ++i) {
    std::snprintf(line, sizeof line, "attached %u %u\n", m.attachedSize[i], m.attachedType[i]);
    AppendPart(out, line, m.attached[i], m.attachedSize[i]);
  }
  out += "end\n";
  return out;
}

// Parses the file format of NWC24Host.h strictly.
class Parser {
 public:
  // Keeps a reference, not a copy: the bytes must outlive the parser.
  explicit Parser(const std::string& b) : bytes(b) {}

  // Takes the text up to the next newline and steps over the newline. A last line without one is
  // refused, and the position stays put.
  bool Line(std::string* out) {
    size_t nl = bytes.find('\n', pos);
    if (nl == std::string::npos) return false;
    *out = bytes.substr(pos, nl - pos);
    pos = nl + 1;
    return true;
  }
  bool Body(u32 n, std::string* out) {
    // The extra byte is the newline that closes each part. `pos` never passes the end, so the
    // subtraction cannot wrap. For "Hello" with n = 5, six bytes must remain and `pos` moves by 6.
    if (bytes.size() - pos < static_cast<size_t>(n) + 1 || bytes[pos + n] != '\n') return false;
    out->assign(bytes, pos, n);
    pos += n + 1;
    return true;
  }
  // Parse asks this after "end", so trailing bytes make the whole file invalid.
  bool AtEnd() const { return pos == bytes.size(); }

 private:
  const std::string& bytes;
  size_t pos = 0;
};

// Reads "key v1 v2 ..." with `count` unsigned decimal values.
bool Fields(const std::string& line, const char* key, int count, unsigned long long* values) {
  size_t k = std::strlen(key);
  // Only the prefix is compared here; the space demanded by the loop rejects longer words, so
  // "types 3" does not pass for "type".
  if (line.compare(0, k, key) != 0) return false;
  const char* p = line.c_str() + k;
  for (int i = 0; i < count; ++i) {
    // Exactly one space and then a digit: strtoull alone would skip more blanks and accept a sign.
    // p[1] is read only after a space, so never beyond the terminator.
    if (*p != ' ' || p[1] < '0' || p[1] > '9') return false;
    errno = 0;
    char* end = nullptr;
    values[i] = std::strtoull(p + 1, &end, 10);
    if (errno != 0) return false;
    p = end;
  }
  // Extra values or trailing text make the line invalid.
  return *p == 0;
}

// Expects a freshly made StoredMessage, since `numAttached` counts up from its initial 0. The
// lines must come in the order Serialise writes them. On failure `m` may be partly filled and must
// be discarded.
bool Parse(const std::string& bytes, StoredMessage* m) {
  Parser in(bytes);
  std::string line;
  unsigned long long v[3];
  if (!in.Line(&line) || line != "NWC24MSG 1") return false;
  if (!in.Line(&line) || !Fields(line, "type", 1, v) || v[0] > 0xFFFFFFFFull) return false;
  m->type = static_cast<u32>(v[0]);
  if (!in.Line(&line) || !Fields(line, "from", 1, v)) return false;
  m->from = v[0];
  if (!in.Line(&line) || !Fields(line, "to", 1, v)) return false;
  m->to = v[0];
  // The length is bounded before it is narrowed to u32; otherwise a huge value could wrap to a
  // small one and pass.
  if (!in.Line(&line) || !Fields(line, "subject", 1, v) || v[0] > kMaxMessageBytes) return false;
  if (!in.Body(static_cast<u32>(v[0]), &m->subject)) return false;
  if (!in.Line(&line) || !Fields(line, "text", 3, v) || v[0] > kMaxMessageBytes || v[1] > 0xFFFFFFFFull ||
      v[2] > 0xFFFFFFFFull)
    return false;
  m->charset = static_cast<u32>(v[1]);
  m->encoding = static_cast<u32>(v[2]);
  if (!in.Body(static_cast<u32>(v[0]), &m->text)) return false;
  for (;;) {
    if (!in.Line(&line)) return false;
    if (line == "end") break;
    // The count is tested first, so a third attachment is refused before it could index past the
    // arrays.
    if (m->numAttached >= NWC24_MSG_ATTACHED_MAX || !Fields(line, "attached", 2, v) || v[0] > kMaxMessageBytes ||
        v[1] > 0xFFFFFFFFull)
      return false;
    m->attachedType[m->numAttached] = static_cast<u32>(v[1]);
    if (!in.Body(static_cast<u32>(v[0]), &m->attached[m->numAttached])) return false;
    ++m->numAttached;
  }
  return in.AtEnd();
}

// The folder of a box of the current console; the send box has none.
bool BoxFolder(Console& c, NWC24MsgBoxId box, std::string* folder) {
  // False means a box without a folder, not a failure: the counting and listing calls then go on
  // with an empty list.
  if (box != NWC24_RECV_BOX) return false;
  *folder = c.receiveBox;
  return true;
}

// The ids of the receive box, in delivery order.
bool ListIds(Console& c, std::vector<u32>* ids) {
  ids->clear();
  DIR* d = ::opendir(c.receiveBox.c_str());
  // The folder is made by the first delivery, so a missing one simply means an empty box. Any
  // other error is a failure, with errno left for HostError.
  if (!d) return errno == ENOENT;
  while (dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    // The length is tested first, which makes n + 10 a valid position. Entries such as "next-id"
    // and ".lock" drop out here.
    if (std::strlen(n) != 14 || std::strcmp(n + 10, ".msg") != 0) continue;
    bool digits = true;
    for (int i = 0; i < 10; ++i) digits = digits && n[i] >= '0' && n[i] <= '9';
    if (!digits) continue;
    unsigned long long v = std::strtoull(n, nullptr, 10);
    // Ten digits can reach 9999999999, more than a u32 holds.
    if (v == 0 || v > 0xFFFFFFFFull) continue;
    ids->push_back(static_cast<u32>(v));
  }
  ::closedir(d);
  // readdir gives no useful order; ids are handed out in rising order, so sorting them restores
  // the order of delivery.
  std::sort(ids->begin(), ids->end());
  return true;
}

// Loads the stored message behind a message object.
NWC24Err LoadStored(Console& c, const NWC24MsgObj* msg, StoredMessage* out) {
  // Only returns the error; the caller passes it to Finish. The file is read and parsed again on
  // every call, so a message deleted since NWC24GetMsgObj answers NWC24_ERR_NOT_FOUND.
  if (!msg || msg->magic != kMagicStored) return NWC24_ERR_INVALID_VALUE;
  // Ids are unique only within a box. Without this test, an object obtained as one console would,
  // after a switch to another, open whatever message has the same number there.
  if (msg->owner != c.userId) return NWC24_ERR_INVALID_VALUE;
  std::string path = MessagePath(c.receiveBox, msg->id);
  std::string bytes;
  int r = ReadFile(path, &bytes);
  if (r == 0) return NWC24_ERR_NOT_FOUND;
  if (r == -1) {
    OSReport("NWC24: reading \"%s\" failed: %s\n", path.c_str(), std::strerror(errno));
    return NWC24_ERR_FATAL;
  }
  // A file over the size limit counts as broken too, without being parsed.
  if (r == -2 || !Parse(bytes, out)) {
    OSReport("NWC24: message file \"%s\" is broken\n", path.c_str());
    return NWC24_ERR_BROKEN;
  }
  return NWC24_OK;
}

// A text that does not fit is cut without an error: "Hello" into 4 bytes gives "Hel" and the zero.
// The cut counts bytes, so it can fall inside a multi-byte character. Refusing size 0 keeps size -
// 1 from wrapping.
NWC24Err CopyText(const std::string& text, char* buffer, u32 size) {
  if (!buffer || size == 0) return NWC24_ERR_INVALID_VALUE;
  size_t n = std::min<size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return NWC24_OK;
}

// The subject or text of a stored message, as a bounded, terminated copy.
NWC24Err ReadTextPart(Call call, const NWC24MsgObj* msg, std::string StoredMessage::*part, char* buffer, u32 size) {
  // The member pointer picks the string to copy, so subject and text share one path. The message
  // is loaded before the buffer is checked, so a missing message is reported ahead of a bad
  // buffer.
  Console& c = Current();
  if (NWC24Err e = Begin(c, call)) return e;
  if (!c.open) return Finish(c, NWC24_ERR_NOT_OPENED);
  StoredMessage m;
  if (NWC24Err err = LoadStored(c, msg, &m)) return Finish(c, err);
  return Finish(c, CopyText(m.*part, buffer, size));
}

// Shared start of the calls that build a message. A nonzero result is also in `early` and is
// already the final answer: the caller returns it without calling Finish again.
NWC24Err CheckNew(Console& c, Call call, NWC24MsgObj* msg, NWC24Err* early) {
  *early = Begin(c, call);
  if (*early) return *early;
  if (!c.open) return *early = Finish(c, NWC24_ERR_NOT_OPENED);
  if (!msg || msg->magic != kMagicNew) return *early = Finish(c, NWC24_ERR_INVALID_VALUE);
  return NWC24_OK;
}

}  // namespace
}  // namespace Platform::NWC24

using namespace Platform::NWC24;

extern "C" {

NWC24Err NWC24InitMsgObj(NWC24MsgObj* msg, u32 type) {
  Console& c = Current();
  if (NWC24Err e = Begin(c, Call::InitMsgObj)) return e;
  if (!c.open) return Finish(c, NWC24_ERR_NOT_OPENED);
  if (!msg) return Finish(c, NWC24_ERR_INVALID_VALUE);
  // Zeroing leaves no recipient, empty subject and text and no attachments; NWC24CommitMsg takes
  // `to` == 0 as "no recipient set".
  std::memset(msg, 0, sizeof *msg);
  msg->magic = kMagicNew;
  msg->type = type;
  return Finish(c, NWC24_OK);
}

NWC24Err NWC24SetMsgToId(NWC24MsgObj* msg, u64 id) {
  Console& c = Current();
  NWC24Err e;
  if (CheckNew(c, Call::SetMsgToId, msg, &e)) return e;
  if (id == 0) return Finish(c, NWC24_ERR_INVALID_VALUE);
  msg->to = id;
  return Finish(c, NWC24_OK);
}

NWC24Err NWC24SetMsgSubject(NWC24MsgObj* msg, const char* subject, u32 length) {
  Console& c = Current();
  NWC24Err e;
  if (CheckNew(c, Call::SetMsgSubject, msg, &e)) return e;
  // Null is accepted for an empty subject. Only the pointer is kept, and a second call replaces
  // the first.
  if (!subject && length) return Finish(c, NWC24_ERR_INVALID_VALUE);
  msg->subject = subject;
  msg->subjectLength = length;
  return Finish(c, NWC24_OK);
}

NWC24Err NWC24SetMsgText(NWC24MsgObj* msg, const char* text, u32 length, u32 charset, u32 encoding) {
  Console& c = Current();
  NWC24Err e;
  if (CheckNew(c, Call::SetMsgText, msg, &e)) return e;
  if (!text && length) return Finish(c, NWC24_ERR_INVALID_VALUE);
  msg->text = text;
  msg->textLength = length;
  // Both values are carried unchanged into the file's text line; the text is not converted.
  msg->charset = charset;
  msg->encoding = encoding;
  return Finish(c, NWC24_OK);
}

NWC24Err NWC24SetMsgAttached(NWC24MsgObj* msg, const char* data, u32 size, u32 type) {
  Console& c = Current();
  NWC24Err e;
  if (CheckNew(c, Call::SetMsgAttached, msg, &e)) return e;
  // The arrays are full at two attachments; a further one is refused and the object stays as it
  // was.
  if ((!data && size) || msg->numAttached >= NWC24_MSG_ATTACHED_MAX) return Finish(c, NWC24_ERR_INVALID_VALUE);
  msg->attached[msg->numAttached] = data;
  msg->attachedSize[msg->numAttached] = size;
  msg->attachedType[msg->numAttached] = type;
  ++msg->numAttached;
  return Finish(c, NWC24_OK);
}

NWC24Err NWC24CommitMsg(NWC24MsgObj* msg) {
  Console& c = Current();
  NWC24Err e;
  if (CheckNew(c, Call::CommitMsg, msg, &e)) return e;
  if (msg->to == 0) return Finish(c, NWC24_ERR_INVALID_VALUE);
  // The box belongs to the recipient, so a message to one's own id lands in one's own receive box.
  std::string box = BoxPath(c.mailbox, msg->to);
  // The folder must exist before an id is taken, because the lock and the counter live in it. The
  // recipient need not have run yet.
  if (!Platform::MakeFolders(box.c_str())) return HostError(c, "making the receive box", box);
  u32 id;
  if (!TakeMessageId(box, &id)) return HostError(c, "taking a message id in", box);
  std::string path = MessagePath(box, id);
  const std::string bytes = Serialise(*msg, c.userId);
  // The counter has already moved on, so a failed write leaves a gap in the ids. The object keeps
  // its magic and can be committed again, under a new id.
  if (!Platform::WriteFileAtomically(path, bytes.data(), bytes.size())) return HostError(c, "writing", path);
  msg->magic = 0;  // committed; build a new one for the next message
  return Finish(c, NWC24_OK);
}

NWC24Err NWC24GetNumMsgs(NWC24MsgBoxId box, u32* count) {
  Console& c = Current();
  if (NWC24Err e = Begin(c, Call::GetNumMsgs)) return e;
  if (!c.open) return Finish(c, NWC24_ERR_NOT_OPENED);
  if (!count || (box != NWC24_SEND_BOX && box != NWC24_RECV_BOX)) return Finish(c, NWC24_ERR_INVALID_VALUE);
  std::vector<u32> ids;
  std::string folder;
  // For the send box BoxFolder is false, nothing is listed and the count is 0. Files are counted
  // by name only, so a broken message counts as well.
  if (BoxFolder(c, box, &folder) && !ListIds(c, &ids)) return HostError(c, "listing", folder);
  *count = static_cast<u32>(ids.size());
  return Finish(c, NWC24_OK);
}

NWC24Err NWC24GetMsgIdList(NWC24MsgBoxId box, u32* idList, u32 maxCount, u32* listed) {
  Console& c = Current();
  // Done before anything can fail, so after every error, a scripted one included, the caller sees
  // 0 ids listed.
  if (listed) *listed = 0;
  if (NWC24Err e = Begin(c, Call::GetMsgIdList)) return e;
  if (!c.open) return Finish(c, NWC24_ERR_NOT_OPENED);
  if ((!idList && maxCount) || (box != NWC24_SEND_BOX && box != NWC24_RECV_BOX))
    return Finish(c, NWC24_ERR_INVALID_VALUE);
  std::vector<u32> ids;
  std::string folder;
  if (BoxFolder(c, box, &folder) && !ListIds(c, &ids)) return HostError(c, "listing", folder);
  u32 n = 0;
  // With five messages and maxCount 3, the three oldest ids are written and `listed` becomes 3.
  for (; n < maxCount && n < ids.size(); ++n) idList[n] = ids[n];
  if (listed) *listed = n;
  return Finish(c, NWC24_OK);
}

NWC24Err NWC24GetMsgObj(NWC24MsgObj* msg, NWC24MsgBoxId box, u32 id) {
  Console& c = Current();
  if (NWC24Err e = Begin(c, Call::GetMsgObj)) return e;
  if (!c.open) return Finish(c, NWC24_ERR_NOT_OPENED);
  if (!msg || (box != NWC24_SEND_BOX && box != NWC24_RECV_BOX)) return Finish(c, NWC24_ERR_INVALID_VALUE);
  if (box != NWC24_RECV_BOX) return Finish(c, NWC24_ERR_NOT_FOUND);
  // Built aside with just the fields LoadStored checks, then completed from the file. The caller's
  // object is written only at the end and stays untouched on failure.
  NWC24MsgObj probe;
  std::memset(&probe, 0, sizeof probe);
  probe.magic = kMagicStored;
  probe.owner = c.userId;
  probe.box = box;
  probe.id = id;
  StoredMessage m;
  if (NWC24Err err = LoadStored(c, &probe, &m)) return Finish(c, err);
  probe.type = m.type;
  probe.from = m.from;
  probe.to = m.to;
  // Only the sizes are kept; the part pointers stay null because the loaded strings are gone when
  // this call returns.
  probe.subjectLength = static_cast<u32>(m.subject.size());
  probe.textLength = static_cast<u32>(m.text.size());
  probe.charset = m.charset;
  probe.encoding = m.encoding;
  probe.numAttached = m.numAttached;
  for (u32 i = 0; i < m.numAttached; ++i) {
    probe.attachedSize[i] = static_cast<u32>(m.attached[i].size());
    probe.attachedType[i] = m.attachedType[i];
  }
  *msg = probe;
  return Finish(c, NWC24_OK);
}

NWC24Err NWC24DeleteMsg(NWC24MsgBoxId box, u32 id) {
  Console& c = Current();
  if (NWC24Err e = Begin(c, Call::DeleteMsg)) return e;
  if (!c.open) return Finish(c, NWC24_ERR_NOT_OPENED);
  if (box != NWC24_SEND_BOX && box != NWC24_RECV_BOX) return Finish(c, NWC24_ERR_INVALID_VALUE);
  if (box != NWC24_RECV_BOX) return Finish(c, NWC24_ERR_NOT_FOUND);
  std::string path = MessagePath(c.receiveBox, id);
  // Objects already obtained for this message keep their fields, but reading its parts then
  // answers NWC24_ERR_NOT_FOUND.
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return Finish(c, NWC24_ERR_NOT_FOUND);
    return HostError(c, "deleting", path);
  }
  return Finish(c, NWC24_OK);
}

NWC24Err NWC24GetMsgType(const NWC24MsgObj* msg, u32* type) {
  Console& c = Current();
  // This getter and the others that only look at the object use what NWC24GetMsgObj stored there.
  // They touch no file and skip Begin, so they are neither counted nor scripted, but Finish still
  // updates the last error code.
  if (!msg || msg->magic != kMagicStored || !type) return Finish(c, NWC24_ERR_INVALID_VALUE);
  *type = msg->type;
  return Finish(c, NWC24_OK);
}

NWC24Err NWC24GetMsgFromId(const NWC24MsgObj* msg, u64* id) {
  Console& c = Current();
  if (!msg || msg->magic != kMagicStored || !id) return Finish(c, NWC24_ERR_INVALID_VALUE);
  *id = msg->from;
  return Finish(c, NWC24_OK);
}

NWC24Err NWC24ReadMsgSubject(const NWC24MsgObj* msg, char* buffer, u32 size) {
  return ReadTextPart(Call::ReadMsgSubject, msg, &StoredMessage::subject, buffer, size);
}

NWC24Err NWC24ReadMsgText(const NWC24MsgObj* msg, char* buffer, u32 size) {
  return ReadTextPart(Call::ReadMsgText, msg, &StoredMessage::text, buffer, size);
}

NWC24Err NWC24GetMsgNumAttached(const NWC24MsgObj* msg, u32* count) {
  Console& c = Current();
  if (!msg || msg->magic != kMagicStored || !count) return Finish(c, NWC24_ERR_INVALID_VALUE);
  *count = msg->numAttached;
  return Finish(c, NWC24_OK);
}

NWC24Err NWC24GetMsgAttachedSize(const NWC24MsgObj* msg, u32 index, u32* size) {
  Console& c = Current();
  // The upper bound is the object's own count, so unused array entries are never reported as
  // attachments.
  if (!msg || msg->magic != kMagicStored || !size || index >= msg->numAttached)
    return Finish(c, NWC24_ERR_INVALID_VALUE);
  *size = msg->attachedSize[index];
  return Finish(c, NWC24_OK);
}

NWC24Err NWC24ReadMsgAttached(const NWC24MsgObj* msg, u32 index, char* buffer, u32 size) {
  Console& c = Current();
  if (NWC24Err e = Begin(c, Call::ReadMsgAttached)) return e;
  if (!c.open) return Finish(c, NWC24_ERR_NOT_OPENED);
  StoredMessage m;
  if (NWC24Err err = LoadStored(c, msg, &m)) return Finish(c, err);
  // The index is checked against the message just reloaded, not against the count in the caller's
  // object.
  if (index >= m.numAttached || (!buffer && size)) return Finish(c, NWC24_ERR_INVALID_VALUE);
  const std::string& a = m.attached[index];
  if (a.size() > size) return Finish(c, NWC24_ERR_OVERFLOW);
  // An empty attachment may come with a null buffer, which memcpy must not be given. No terminator
  // is added; the length comes from NWC24GetMsgAttachedSize.
  if (!a.empty()) std::memcpy(buffer, a.data(), a.size());
  return Finish(c, NWC24_OK);
}

}  // extern "C"
