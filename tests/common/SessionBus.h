// SPDX-License-Identifier: MIT
// A private D-Bus session bus for one test: a dbus-daemon of its own on a
// socket in a folder the test gives, named in $DBUS_SESSION_BUS_ADDRESS
// while it runs. Stop() (or the destructor) ends it and waits for it.
//
// Used on the test's main thread only.
#ifndef TESTS_COMMON_SESSION_BUS_H
#define TESTS_COMMON_SESSION_BUS_H

#include <string>
#include <sys/types.h>

namespace test {

class SessionBus {
public:
	SessionBus() = default;
	~SessionBus() { Stop(); }

	SessionBus(const SessionBus&) = delete;
	SessionBus& operator=(const SessionBus&) = delete;

	// True when dbus-daemon is installed.
	static bool Available();
	// Starts the daemon with its socket in `directory`; false (with *problem)
	// when it does not answer within a few seconds.
	bool Start(const std::string& directory, std::string* problem);
	void Stop();
	bool Running() const { return fPid > 0; }
	const std::string& Address() const { return fAddress; }

private:
	pid_t fPid = -1;
	std::string fAddress;
	std::string fOldAddress;
	bool fHadOldAddress = false;
};

} // namespace test

#endif // TESTS_COMMON_SESSION_BUS_H
