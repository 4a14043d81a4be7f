// Index orders rebuilt from the records. The stored index trees can be stale, so the
// order is sorted again from the record bytes, a run of keys at a time: runs beyond the
// first wait in a temporary file and are merged, so that the sort's memory does not
// grow with the table.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <queue>

#include "source/flashfiler/ff2_file.h"
#include "source/flashfiler/ff2_key.h"

namespace korvel::ff2 {
namespace {

// Set in an entry's ordinal when its prefix is not the whole key.
constexpr uint32_t kPartialKey = 0x80000000u;

// 20 bytes a record: the key's first 16 bytes (in order) and the record's position in
// records(); whole keys are compared only when those bytes are equal.
struct __attribute__((packed, aligned(4))) Entry {
  uint64_t high;
  uint64_t low;
  uint32_t tagged;
  uint32_t ordinal() const { return tagged & ~kPartialKey; }
  bool whole() const { return (tagged & kPartialKey) == 0; }
};
static_assert(sizeof(Entry) == 20);

bool SamePrefix(const Entry& a, const Entry& b) { return a.high == b.high && a.low == b.low; }

// Orders entries: by prefix, then equal prefixes by whole key (read from the file
// when a prefix does not hold it all), then by reference.
class KeyOrder {
 public:
  KeyOrder(const Ff2File& file, const KeyComparer& comparer)
      : file_(file), comparer_(comparer), length_(static_cast<size_t>(file.header().record_length)) {}

  // Sorts a run in place.
  void Sort(Entry* first, Entry* last) {
    std::sort(first, last, [](const Entry& a, const Entry& b) {
      if (a.high != b.high) return a.high < b.high;
      if (a.low != b.low) return a.low < b.low;
      return a.tagged < b.tagged;
    });
    for (Entry* run = first; run != last;) {
      Entry* run_end = run + 1;
      while (run_end != last && SamePrefix(*run_end, *run)) ++run_end;
      if (run_end - run > 1) SortTies(run, run_end);
      run = run_end;
    }
  }

  // a before b, for the merge of sorted runs.
  bool Less(const Entry& a, const Entry& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    const uint64_t ra = file_.records()[a.ordinal()], rb = file_.records()[b.ordinal()];
    if (!a.whole() || !b.whole()) {
      images_.resize(2 * length_);
      file_.CopyRecord(ra, images_.data());
      file_.CopyRecord(rb, images_.data() + length_);
      const int c = comparer_.Compare(images_.data(), images_.data() + length_);
      if (c != 0) return c < 0;
    }
    return ra < rb;
  }

 private:
  // Entries of equal prefix. Tied records are read by copy, not through the mapping:
  // scattered page faults cost more than reads, and would map much of the file.
  void SortTies(Entry* first, Entry* last) {
    const size_t count = static_cast<size_t>(last - first);
    refs_.resize(count);
    order_.resize(count);
    bool whole = true;
    for (size_t i = 0; i < count; ++i) {
      refs_[i] = file_.records()[first[i].ordinal()];
      order_[i] = static_cast<uint32_t>(i);
      whole = whole && first[i].whole();
    }
    if (whole) {
      std::sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) { return refs_[a] < refs_[b]; });
    } else if (count > 4096) {
      // A key most records share: compared two copies at a time.
      images_.resize(2 * length_);
      std::sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
        file_.CopyRecord(refs_[a], images_.data());
        file_.CopyRecord(refs_[b], images_.data() + length_);
        const int c = comparer_.Compare(images_.data(), images_.data() + length_);
        return c != 0 ? c < 0 : refs_[a] < refs_[b];
      });
    } else {
      images_.resize(count * length_);
      for (size_t i = 0; i < count; ++i) file_.CopyRecord(refs_[i], images_.data() + i * length_);
      std::sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
        const int c = comparer_.Compare(images_.data() + a * length_, images_.data() + b * length_);
        return c != 0 ? c < 0 : refs_[a] < refs_[b];
      });
    }
    sorted_.clear();
    for (const uint32_t i : order_) sorted_.push_back(first[i]);
    std::copy(sorted_.begin(), sorted_.end(), first);
  }

  const Ff2File& file_;
  const KeyComparer& comparer_;
  const size_t length_;
  std::vector<uint8_t> images_;
  std::vector<uint64_t> refs_;
  std::vector<uint32_t> order_;
  std::vector<Entry> sorted_;
};

// Sorted runs written one after the other to an unnamed temporary file (TMPDIR, else
// /tmp), read back a buffer at a time by the merge.
class RunFile {
 public:
  explicit RunFile(const std::string& table) : table_(table) {
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/korvel-sort-XXXXXX";
    fd_ = ::mkstemp(path.data());
    if (fd_ < 0) Fail("cannot create a temporary file to sort in " + path.substr(0, path.rfind('/')), errno);
    ::unlink(path.c_str());
  }
  ~RunFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  RunFile(const RunFile&) = delete;
  RunFile& operator=(const RunFile&) = delete;

  // Appends a run; returns its first entry's position in the file.
  uint64_t Write(const std::vector<Entry>& run) {
    const uint64_t first = written_;
    const char* p = reinterpret_cast<const char*>(run.data());
    size_t left = run.size() * sizeof(Entry);
    while (left > 0) {
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Fail("cannot write the temporary sort file", n < 0 ? errno : ENOSPC);
      p += n;
      left -= static_cast<size_t>(n);
    }
    written_ += run.size();
    return first;
  }

  void Read(uint64_t first, size_t count, Entry* out) const {
    char* p = reinterpret_cast<char*>(out);
    size_t left = count * sizeof(Entry);
    off_t at = static_cast<off_t>(first * sizeof(Entry));
    while (left > 0) {
      const ssize_t n = ::pread(fd_, p, left, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Fail("cannot read the temporary sort file back", n < 0 ? errno : EIO);
      p += n;
      at += n;
      left -= static_cast<size_t>(n);
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& what, int error) const {
    throw EffDatabaseError(table_ + ": " + what + ": " + std::strerror(error));
  }

  std::string table_;
  int fd_ = -1;
  uint64_t written_ = 0;  // entries
};

// One run being merged: the entries read so far and where the rest lie in the file.
struct RunCursor {
  uint64_t next;  // first entry not yet read
  uint64_t end;
  std::vector<Entry> buffer;
  size_t position = 0;

  bool Refill(const RunFile& file) {
    constexpr uint64_t kEntriesPerRead = 4096;
    if (next == end) return false;
    const size_t count = static_cast<size_t>(std::min(kEntriesPerRead, end - next));
    buffer.resize(count);
    file.Read(next, count, buffer.data());
    next += count;
    position = 0;
    return true;
  }
  const Entry& Head() const { return buffer[position]; }
};

}  // namespace

std::vector<uint32_t> Ff2File::SortedOrdinals(int index_number, const std::function<bool(const uint8_t*)>& keep,
                                              size_t run_records) const {
  if (index_number < 0 || index_number > static_cast<int>(indexes_.size()))
    Fail("index number " + std::to_string(index_number) + " does not exist");
  if (records_.size() > kPartialKey - 1) Fail("more than 2,147,483,647 records: too many to sort");
  std::vector<uint32_t> result;
  if (index_number == 0) {
    // Physical order, the records `keep` accepts.
    if (!keep) result.reserve(records_.size());
    size_t block = 0;
    for (size_t i = 0; i < records_.size(); ++i) {
      const uint64_t ref = records_.At(i, &block);
      Touch(ref);
      if (!keep || keep(Record(ref))) result.push_back(static_cast<uint32_t>(i));
    }
    ReleasePages();
    return result;
  }
  const IndexDef& index = indexes_[static_cast<size_t>(index_number - 1)];
  if (index.user_defined)
    Fail("index '" + index.name + "' is user-defined: its order cannot be rebuilt from the records");
  const KeyComparer comparer(*this, index);
  KeyOrder order(*this, comparer);
  run_records = std::max<size_t>(run_records, 1);

  std::vector<Entry> run;
  run.reserve(std::min(run_records, records_.size()));
  std::unique_ptr<RunFile> spill;
  std::vector<RunCursor> runs;
  const auto spill_run = [&] {
    order.Sort(run.data(), run.data() + run.size());
    if (!spill) spill = std::make_unique<RunFile>(path_);
    const uint64_t first = spill->Write(run);
    runs.push_back(RunCursor{first, first + run.size(), {}});
    run.clear();
  };
  size_t block = 0;
  for (size_t i = 0; i < records_.size(); ++i) {
    const uint64_t ref = records_.At(i, &block);
    Touch(ref);
    const uint8_t* record = Record(ref);
    if (keep && !keep(record)) continue;
    const KeyComparer::KeyPrefix prefix = comparer.Prefix(record);
    if (run.size() == run_records) spill_run();
    run.push_back(Entry{prefix.high, prefix.low, static_cast<uint32_t>(i) | (prefix.whole ? 0 : kPartialKey)});
  }
  ReleasePages();
  if (runs.empty()) {
    order.Sort(run.data(), run.data() + run.size());
    result.reserve(run.size());
    for (const Entry& e : run) result.push_back(e.ordinal());
    return result;
  }
  if (!run.empty()) spill_run();
  std::vector<Entry>().swap(run);

  uint64_t total = 0;
  for (RunCursor& cursor : runs) {
    total += cursor.end - cursor.next;
    cursor.Refill(*spill);
  }
  result.reserve(static_cast<size_t>(total));
  // The run whose head comes first on top.
  const auto later = [&](size_t a, size_t b) { return order.Less(runs[b].Head(), runs[a].Head()); };
  std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heads(later);
  for (size_t r = 0; r < runs.size(); ++r) heads.push(r);
  while (!heads.empty()) {
    const size_t r = heads.top();
    heads.pop();
    RunCursor& cursor = runs[r];
    result.push_back(cursor.Head().ordinal());
    if (++cursor.position < cursor.buffer.size() || cursor.Refill(*spill)) heads.push(r);
  }
  return result;
}

std::vector<uint64_t> Ff2File::SortedRecords(int index_number, const std::function<bool(const uint8_t*)>& keep) const {
  const std::vector<uint32_t> ordinals = SortedOrdinals(index_number, keep);
  std::vector<uint64_t> refs;
  refs.reserve(ordinals.size());
  size_t block = 0;
  for (const uint32_t ordinal : ordinals) refs.push_back(records_.At(ordinal, &block));
  return refs;
}

}  // namespace korvel::ff2
