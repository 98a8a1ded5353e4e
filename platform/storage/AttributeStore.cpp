// SPDX-License-Identifier: MIT
#include "AttributeStore.h"

#include <atomic>
#include <mutex>

#include "ExtendedAttributes.h"


namespace {

std::atomic<bool> sAnyInstalled{false};
std::mutex sInstallLock;
std::shared_ptr<AttributeStore> sInstalled; // guarded by sInstallLock


// Never destroyed, as nodes may be used while the process exits.
AttributeStore&
extended_attributes()
{
	static AttributeStore* sStore = new ExtendedAttributeStore();
	return *sStore;
}

} // namespace


std::shared_ptr<AttributeStore>
install_attribute_store(std::shared_ptr<AttributeStore> store)
{
	std::lock_guard<std::mutex> guard(sInstallLock);
	sAnyInstalled.store(store != nullptr, std::memory_order_release);
	sInstalled.swap(store);
	return store;
}


std::shared_ptr<AttributeStore>
current_attribute_store()
{
	if (sAnyInstalled.load(std::memory_order_acquire)) {
		std::lock_guard<std::mutex> guard(sInstallLock);
		if (sInstalled != nullptr)
			return sInstalled;
	}
	// A share that owns nothing: the extended attributes are never freed.
	return std::shared_ptr<AttributeStore>(std::shared_ptr<AttributeStore>(),
		&extended_attributes());
}
