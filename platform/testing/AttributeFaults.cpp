#include "AttributeFaults.h"

#include <atomic>
#include <mutex>


namespace {

struct Fault {
	uint64 id;
	bool write;
	bool anyName;
	std::string name;
	status_t error;
};

struct Recorder {
	uint64 id;
	std::vector<AttributeWrite> writes;
};

struct SeamTable {
	std::mutex lock;
	uint64 nextId = 1;
	std::vector<Fault> faults;
	std::vector<Recorder> recorders;
};

// Nothing installed is the normal case: one relaxed load then, no lock.
std::atomic<int> sInstalled{0};


SeamTable&
table()
{
	static SeamTable sTable;
	return sTable;
}


uint64
add_fault(bool write, const char* name, status_t error)
{
	SeamTable& seams = table();
	std::lock_guard<std::mutex> guard(seams.lock);
	const uint64 id = seams.nextId++;
	seams.faults.push_back(Fault{id, write, name == nullptr, name != nullptr ? name : "", error});
	sInstalled.fetch_add(1, std::memory_order_release);
	return id;
}


void
remove_fault(uint64 id)
{
	SeamTable& seams = table();
	std::lock_guard<std::mutex> guard(seams.lock);
	for (auto it = seams.faults.begin(); it != seams.faults.end(); ++it) {
		if (it->id == id) {
			seams.faults.erase(it);
			sInstalled.fetch_sub(1, std::memory_order_release);
			return;
		}
	}
}


status_t
find_fault(bool write, const char* name)
{
	if (sInstalled.load(std::memory_order_acquire) == 0)
		return B_OK;
	SeamTable& seams = table();
	std::lock_guard<std::mutex> guard(seams.lock);
	for (auto it = seams.faults.rbegin(); it != seams.faults.rend(); ++it) {
		if (it->write == write && (it->anyName || (name != nullptr && it->name == name)))
			return it->error;
	}
	return B_OK;
}


Recorder*
find_recorder(SeamTable& seams, uint64 id)
{
	for (Recorder& recorder : seams.recorders) {
		if (recorder.id == id)
			return &recorder;
	}
	return nullptr;
}

} // namespace


ScopedAttributeWriteFailure::ScopedAttributeWriteFailure(const char* name, status_t error)
	:
	fId(add_fault(true, name, error))
{
}


ScopedAttributeWriteFailure::~ScopedAttributeWriteFailure()
{
	remove_fault(fId);
}


ScopedAttributeReadFailure::ScopedAttributeReadFailure(const char* name, status_t error)
	:
	fId(add_fault(false, name, error))
{
}


ScopedAttributeReadFailure::~ScopedAttributeReadFailure()
{
	remove_fault(fId);
}


ScopedAttributeWriteRecorder::ScopedAttributeWriteRecorder()
{
	SeamTable& seams = table();
	std::lock_guard<std::mutex> guard(seams.lock);
	fId = seams.nextId++;
	seams.recorders.push_back(Recorder{fId, {}});
	sInstalled.fetch_add(1, std::memory_order_release);
}


ScopedAttributeWriteRecorder::~ScopedAttributeWriteRecorder()
{
	SeamTable& seams = table();
	std::lock_guard<std::mutex> guard(seams.lock);
	for (auto it = seams.recorders.begin(); it != seams.recorders.end(); ++it) {
		if (it->id == fId) {
			seams.recorders.erase(it);
			sInstalled.fetch_sub(1, std::memory_order_release);
			return;
		}
	}
}


std::vector<AttributeWrite>
ScopedAttributeWriteRecorder::Writes() const
{
	SeamTable& seams = table();
	std::lock_guard<std::mutex> guard(seams.lock);
	Recorder* recorder = find_recorder(seams, fId);
	return recorder != nullptr ? recorder->writes : std::vector<AttributeWrite>();
}


std::vector<std::string>
ScopedAttributeWriteRecorder::Names() const
{
	std::vector<std::string> names;
	for (const AttributeWrite& write : Writes())
		names.push_back(write.name);
	return names;
}


void
ScopedAttributeWriteRecorder::Clear()
{
	SeamTable& seams = table();
	std::lock_guard<std::mutex> guard(seams.lock);
	if (Recorder* recorder = find_recorder(seams, fId))
		recorder->writes.clear();
}


status_t
attribute_read_fault(const char* name)
{
	return find_fault(false, name);
}


status_t
attribute_write_fault(const char* name)
{
	return find_fault(true, name);
}


void
attribute_write_done(const char* name, type_code type, off_t offset, size_t length,
	ssize_t result)
{
	if (sInstalled.load(std::memory_order_acquire) == 0)
		return;
	SeamTable& seams = table();
	std::lock_guard<std::mutex> guard(seams.lock);
	for (Recorder& recorder : seams.recorders) {
		recorder.writes.push_back(
			AttributeWrite{name != nullptr ? name : "", type, offset, length, result});
	}
}
