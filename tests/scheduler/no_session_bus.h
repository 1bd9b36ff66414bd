// no_session_bus.h: keeps the notifications of failed starts in tests off the
// desktop of whoever runs them, by hiding the session bus while it lives.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class NoSessionBus {
public:
    NoSessionBus() {
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
            const char* value = getenv(name);
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    ~NoSessionBus() {
        for (auto& [name, value] : saved) {
            if (value) setenv(name, value->c_str(), 1);
        }
    }
    NoSessionBus(const NoSessionBus&) = delete;
    NoSessionBus& operator=(const NoSessionBus&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};
