#include <Node.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>

#include <AttributeFaults.h>
#include <Entry.h>
#include <Path.h>

#include "ExtendedAttributes.h"


BNode::BNode()
	:
	fFd(-1),
	fStatus(B_NO_INIT)
{
}


BNode::BNode(const char* path)
	:
	fFd(-1),
	fStatus(B_NO_INIT)
{
	SetTo(path);
}


BNode::BNode(const entry_ref* ref)
	:
	fFd(-1),
	fStatus(B_NO_INIT)
{
	SetTo(ref);
}


BNode::BNode(const BEntry* entry)
	:
	fFd(-1),
	fStatus(B_NO_INIT)
{
	SetTo(entry);
}


BNode::~BNode()
{
	Unset();
}


status_t
BNode::InitCheck() const
{
	return fStatus;
}


status_t
BNode::SetTo(const char* path)
{
	if (path == nullptr || path[0] == '\0') {
		_SetDescriptor(-1, B_BAD_VALUE);
		return B_BAD_VALUE;
	}
	// Non-blocking, so that opening a FIFO cannot hang; nothing reads through
	// this descriptor, it only names the node.
	const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
	_SetDescriptor(fd, fd < 0 ? b_status_from_errno(errno) : B_OK);
	return fStatus;
}


status_t
BNode::SetTo(const entry_ref* ref)
{
	BPath path(ref);
	if (path.InitCheck() != B_OK) {
		_SetDescriptor(-1, path.InitCheck());
		return fStatus;
	}
	return SetTo(path.Path());
}


status_t
BNode::SetTo(const BEntry* entry)
{
	BPath path;
	const status_t status = entry != nullptr ? entry->GetPath(&path) : B_BAD_VALUE;
	if (status != B_OK) {
		_SetDescriptor(-1, status);
		return status;
	}
	return SetTo(path.Path());
}


void
BNode::Unset()
{
	_SetDescriptor(-1, B_NO_INIT);
}


void
BNode::_SetDescriptor(int fd, status_t status)
{
	if (fFd >= 0)
		close(fFd);
	fFd = fd;
	fStatus = fd >= 0 ? B_OK : (status != B_OK ? status : B_ERROR);
}


status_t
BNode::_NotOpenError() const
{
	// Never the status the open failed with: that may be B_ENTRY_NOT_FOUND,
	// which an attribute call reserves for a missing attribute.
	return fStatus == B_NO_INIT ? B_NO_INIT : B_FILE_ERROR;
}


ssize_t
BNode::ReadAttr(const char* name, type_code, off_t offset, void* buffer, size_t length) const
{
	if (fFd < 0)
		return _NotOpenError();
	AttributeKey key;
	status_t status = make_attribute_key(name, &key);
	if (status != B_OK)
		return status;
	if (offset < 0 || (buffer == nullptr && length > 0))
		return B_BAD_VALUE;
	status = attribute_read_fault(name);
	if (status != B_OK)
		return status;

	AttributeValue value;
	status = value.Read(fFd, key);
	if (status != B_OK)
		return status;

	const size_t size = value.DataSize();
	if (static_cast<uint64>(offset) >= size)
		return 0;
	const size_t available = size - static_cast<size_t>(offset);
	const size_t count = length < available ? length : available;
	if (count > 0)
		memcpy(buffer, value.Data() + offset, count);
	return static_cast<ssize_t>(count);
}


ssize_t
BNode::WriteAttr(const char* name, type_code type, off_t offset, const void* buffer,
	size_t length)
{
	const ssize_t result = _WriteAttr(name, type, offset, buffer, length);
	attribute_write_done(name, type, offset, length, result);
	return result;
}


ssize_t
BNode::_WriteAttr(const char* name, type_code type, off_t offset, const void* buffer,
	size_t length)
{
	if (fFd < 0)
		return _NotOpenError();
	AttributeKey key;
	status_t status = make_attribute_key(name, &key);
	if (status != B_OK)
		return status;
	if (offset < 0 || (buffer == nullptr && length > 0) || length > kAttributeDataLimit
		|| static_cast<uint64>(offset) > kAttributeDataLimit - length)
		return B_BAD_VALUE;
	status = attribute_write_fault(name);
	if (status != B_OK)
		return status;

	AttributeValue value;
	size_t size = length;
	if (offset > 0) {
		status = value.Read(fFd, key);
		if (status != B_OK && status != B_ENTRY_NOT_FOUND)
			return status;
		const size_t end = static_cast<size_t>(offset) + length;
		size = value.DataSize() > end ? value.DataSize() : end;
	}
	status = value.SetTo(type, size);
	if (status != B_OK)
		return status;
	if (length > 0)
		memcpy(value.Data() + offset, buffer, length);
	status = value.Write(fFd, key);
	if (status != B_OK)
		return status;
	return static_cast<ssize_t>(length);
}


status_t
BNode::RemoveAttr(const char* name)
{
	if (fFd < 0)
		return _NotOpenError();
	AttributeKey key;
	const status_t status = make_attribute_key(name, &key);
	if (status != B_OK)
		return status;
	if (fremovexattr(fFd, key.text) != 0)
		return attribute_status_from_errno(errno);
	return B_OK;
}


status_t
BNode::GetAttrInfo(const char* name, attr_info* info) const
{
	if (fFd < 0)
		return _NotOpenError();
	AttributeKey key;
	status_t status = make_attribute_key(name, &key);
	if (status != B_OK)
		return status;
	if (info == nullptr)
		return B_BAD_VALUE;

	AttributeValue value;
	status = value.Read(fFd, key);
	if (status != B_OK)
		return status;
	info->type = value.Type();
	info->size = static_cast<off_t>(value.DataSize());
	return B_OK;
}
