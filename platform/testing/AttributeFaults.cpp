// SPDX-License-Identifier: MIT
#include "AttributeFaults.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <AttributeStore.h>
#include <ExtendedAttributes.h>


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


// The store installed while any failure or recorder is in force. It answers
// with the newest failure that matches, and otherwise hands the call on to
// the store that was in place before it; every write is recorded with what it
// returned. Its table is guarded by the lock of the seam that owns it; the
// store it wraps is fixed at construction.
class FaultingAttributeStore final : public AttributeStore {
public:
	FaultingAttributeStore(std::mutex& lock, std::shared_ptr<AttributeStore> wrapped) :
		fLock(lock),
		fWrapped(std::move(wrapped))
	{
	}

	ssize_t ReadAttr(const AttributeNode& node, const char* name, type_code type, off_t offset,
		void* buffer, size_t length) override
	{
		AttributeKey key;
		if (check_attribute_read(node, name, offset, buffer, length, &key) == B_OK) {
			const status_t error = _Fault(false, name);
			if (error != B_OK)
				return error;
		}
		return fWrapped->ReadAttr(node, name, type, offset, buffer, length);
	}

	ssize_t WriteAttr(const AttributeNode& node, const char* name, type_code type, off_t offset,
		const void* buffer, size_t length) override
	{
		AttributeKey key;
		ssize_t result = B_OK;
		if (check_attribute_write(node, name, offset, buffer, length, &key) == B_OK)
			result = _Fault(true, name);
		if (result == B_OK)
			result = fWrapped->WriteAttr(node, name, type, offset, buffer, length);

		std::lock_guard<std::mutex> guard(fLock);
		for (Recorder& recorder : fRecorders) {
			recorder.writes.push_back(
				AttributeWrite{name != nullptr ? name : "", type, offset, length, result});
		}
		return result;
	}

	status_t RemoveAttr(const AttributeNode& node, const char* name) override
	{
		return fWrapped->RemoveAttr(node, name);
	}

	status_t GetAttrInfo(const AttributeNode& node, const char* name, attr_info* info) override
	{
		return fWrapped->GetAttrInfo(node, name, info);
	}

	// The table; only with the lock held.
	std::vector<Fault> fFaults;
	std::vector<Recorder> fRecorders;

private:
	status_t _Fault(bool write, const char* name)
	{
		std::lock_guard<std::mutex> guard(fLock);
		for (auto it = fFaults.rbegin(); it != fFaults.rend(); ++it) {
			if (it->write == write && (it->anyName || (name != nullptr && it->name == name)))
				return it->error;
		}
		return B_OK;
	}

	std::mutex& fLock;
	const std::shared_ptr<AttributeStore> fWrapped;
};


// Installs the faulting store with the first failure or recorder and takes it
// out with the last. One mutex guards it all; it is never held while the
// wrapped store works.
class AttributeSeam {
public:
	uint64 Add(const Fault& fault)
	{
		std::lock_guard<std::mutex> guard(fLock);
		_Enter();
		Fault added = fault;
		added.id = fNextId++;
		fStore->fFaults.push_back(added);
		return added.id;
	}

	uint64 AddRecorder()
	{
		std::lock_guard<std::mutex> guard(fLock);
		_Enter();
		const uint64 id = fNextId++;
		fStore->fRecorders.push_back(Recorder{id, {}});
		return id;
	}

	void Remove(uint64 id)
	{
		std::lock_guard<std::mutex> guard(fLock);
		std::erase_if(fStore->fFaults, [id](const Fault& fault) { return fault.id == id; });
		std::erase_if(fStore->fRecorders,
			[id](const Recorder& recorder) { return recorder.id == id; });
		_Leave();
	}

	// Calls function with the recorder's writes, under the lock.
	template <typename Function> void WithWrites(uint64 id, Function function)
	{
		std::lock_guard<std::mutex> guard(fLock);
		for (Recorder& recorder : fStore->fRecorders) {
			if (recorder.id == id)
				function(recorder.writes);
		}
	}

private:
	void _Enter()
	{
		if (fInForce++ > 0)
			return;
		// Calls that no failure stops go on to the store in place now.
		fStore = std::make_shared<FaultingAttributeStore>(fLock, current_attribute_store());
		fPrevious = install_attribute_store(fStore);
	}

	void _Leave()
	{
		if (--fInForce > 0)
			return;
		if (install_attribute_store(fPrevious) != fStore) {
			fprintf(stderr, "another attribute store was installed over the faulting one\n");
			abort();
		}
		fStore.reset();
		fPrevious.reset();
	}

	std::mutex fLock;
	uint64 fNextId = 1;
	int fInForce = 0;
	std::shared_ptr<FaultingAttributeStore> fStore;
	std::shared_ptr<AttributeStore> fPrevious;
};


AttributeSeam&
seam()
{
	static AttributeSeam sSeam;
	return sSeam;
}

} // namespace


ScopedAttributeWriteFailure::ScopedAttributeWriteFailure(const char* name, status_t error) :
	fId(seam().Add(Fault{0, true, name == nullptr, name != nullptr ? name : "", error}))
{
}


ScopedAttributeWriteFailure::~ScopedAttributeWriteFailure()
{
	seam().Remove(fId);
}


ScopedAttributeReadFailure::ScopedAttributeReadFailure(const char* name, status_t error) :
	fId(seam().Add(Fault{0, false, name == nullptr, name != nullptr ? name : "", error}))
{
}


ScopedAttributeReadFailure::~ScopedAttributeReadFailure()
{
	seam().Remove(fId);
}


ScopedAttributeWriteRecorder::ScopedAttributeWriteRecorder() :
	fId(seam().AddRecorder())
{
}


ScopedAttributeWriteRecorder::~ScopedAttributeWriteRecorder()
{
	seam().Remove(fId);
}


std::vector<AttributeWrite>
ScopedAttributeWriteRecorder::Writes() const
{
	std::vector<AttributeWrite> copy;
	seam().WithWrites(fId, [&copy](const std::vector<AttributeWrite>& writes) { copy = writes; });
	return copy;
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
	seam().WithWrites(fId, [](std::vector<AttributeWrite>& writes) { writes.clear(); });
}
