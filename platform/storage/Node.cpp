// SPDX-License-Identifier: MIT
#include <Node.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <Entry.h>
#include <Path.h>

#include "AttributeStore.h"


// Holds a node open through one descriptor and hands that descriptor to the attribute store for
// every attribute call. The SetTo() forms for a ref or an entry first build a path, then meet in
// the form that opens a path. After construction, fFd and fStatus change only in _SetDescriptor(),
// which keeps them in step: the status is B_OK exactly while a descriptor is held.
BNode::BNode() :
	fFd(-1),
	fStatus(B_NO_INIT)
{
}


// A constructor returns nothing, so a failed open is left for InitCheck() to report.
BNode::BNode(const char* path) :
	fFd(-1),
	fStatus(B_NO_INIT)
{
	SetTo(path);
}


BNode::BNode(const entry_ref* ref) :
	fFd(-1),
	fStatus(B_NO_INIT)
{
	SetTo(ref);
}


BNode::BNode(const BEntry* entry) :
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
	// errno is read while the arguments are evaluated, before _SetDescriptor() calls close(),
	// which could change it. The node held before is closed even when the new open fails.
	_SetDescriptor(fd, fd < 0 ? b_status_from_errno(errno) : B_OK);
	return fStatus;
}


status_t
BNode::SetTo(const entry_ref* ref)
{
	// A null ref needs no test here: BPath refuses it with B_BAD_VALUE, which _CheckPath()
	// records.
	const BPath path(ref);
	return _CheckPath(path) ? SetTo(path.Path()) : fStatus;
}


status_t
BNode::SetTo(const BEntry* entry)
{
	const BPath path(entry);
	return _CheckPath(path) ? SetTo(path.Path()) : fStatus;
}


bool
BNode::_CheckPath(const BPath& path)
{
	if (path.InitCheck() == B_OK)
		return true;
	_SetDescriptor(-1, path.InitCheck());
	return false;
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
	// B_OK without a descriptor would make a closed node look open, so it becomes B_ERROR.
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
BNode::ReadAttr(const char* name, type_code type, off_t offset, void* buffer, size_t length) const
{
	// _NotOpenError() is evaluated for an open node too and then gives B_FILE_ERROR, so that value
	// alone does not mean the node is closed.
	return current_attribute_store()->ReadAttr({fFd, _NotOpenError()}, name, type, offset, buffer,
		length);
}


ssize_t
BNode::WriteAttr(const char* name, type_code type, off_t offset, const void* buffer, size_t length)
{
	return current_attribute_store()->WriteAttr({fFd, _NotOpenError()}, name, type, offset, buffer,
		length);
}


status_t
BNode::RemoveAttr(const char* name)
{
	return current_attribute_store()->RemoveAttr({fFd, _NotOpenError()}, name);
}


status_t
BNode::GetAttrInfo(const char* name, attr_info* info) const
{
	return current_attribute_store()->GetAttrInfo({fFd, _NotOpenError()}, name, info);
}
