#pragma once

#include "pelorin/core/Logger.h"
#include "pelorin/native/egl/Device.h"
#include "pelorin/native/gl/tests/CountingGLFunctions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace pelorin::d3d11::testing {

// What the device logged when it was made, and the calls its table saw off the context lock.
struct DeviceWatch {
    std::vector<std::string> creationLog;
    std::atomic<int> callsOffTheLock{0};
    std::string firstCallOffTheLock; // written once, by the thread that found the first one

    static DeviceWatch& instance()
    {
        static DeviceWatch watch;
        return watch;
    }
};

// Makes the device with a logger listening, then wraps its table with a check that every GL call
// comes from the thread holding the context lock.
class DeviceEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        struct Capture : Logger {
            std::mutex mutex;
            std::vector<std::string> lines;
            void logMessage(std::string_view message) override
            {
                std::lock_guard<std::mutex> guard(mutex);
                lines.emplace_back(message);
            }
        } capture;
        Logger::setCurrentLogger(&capture);
        Device* device = Device::get();
        Logger::setCurrentLogger(nullptr);
        DeviceWatch::instance().creationLog = capture.lines;
        if (device == nullptr)
            return;
        gl::testing::CountingGLFunctions::install(device->functionsForTesting(), [device](const char* name) {
            if (!device->contextLock.isHeldByThisThread()
                && DeviceWatch::instance().callsOffTheLock.fetch_add(1) == 0)
                DeviceWatch::instance().firstCallOffTheLock = name;
        });
    }
};

inline ::testing::Environment* const kDeviceEnvironment
    = ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);

#define SKIP_WITHOUT_DEVICE()                                                                                   \
    if (!::pelorin::d3d11::Device::isAvailable())                                                              \
    GTEST_SKIP() << "EGL gives no OpenGL 3.3 device here; the no-device path has its own tests"

} // namespace pelorin::d3d11::testing
