// Loading a driver module as the system loads a driver.
#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/kernel/io_manager.h"

namespace kernel {
namespace {

std::mutex& LoaderLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::map<DRIVER_OBJECT*, void*>& Modules() {
  static auto* modules = new std::map<DRIVER_OBJECT*, void*>;
  return *modules;
}

void FreeObject(DRIVER_OBJECT* driver) {
  delete driver->DriverExtension;
  delete driver;
}

}  // namespace

std::string ServiceKeyPath(const std::string& serviceName) {
  return "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + serviceName;
}

NTSTATUS LoadDriver(const std::string& modulePath, const std::string& serviceName, DRIVER_OBJECT** driver) {
  if (!driver) return STATUS_INVALID_PARAMETER;
  *driver = nullptr;
  void* module = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return STATUS_DRIVER_UNABLE_TO_LOAD;
  auto entry = reinterpret_cast<DRIVER_INITIALIZE>(::dlsym(module, "DriverEntry"));
  if (!entry) {
    ::dlclose(module);
    return STATUS_DRIVER_UNABLE_TO_LOAD;
  }
  auto* object = new DRIVER_OBJECT;
  object->DriverExtension = new DRIVER_EXTENSION;
  object->DriverExtension->DriverObject = object;
  object->DriverName = "\\Driver\\" + serviceName;
  object->RegistryPath = ServiceKeyPath(serviceName);
  NTSTATUS status;
  try {
    status = entry(object, object->RegistryPath.c_str());
  } catch (...) {
    status = STATUS_DRIVER_UNABLE_TO_LOAD;
  }
  if (!NT_SUCCESS(status)) {
    FreeObject(object);
    ::dlclose(module);
    return status;
  }
  {
    std::lock_guard<std::mutex> lock(LoaderLock());
    Modules()[object] = module;
  }
  *driver = object;
  return STATUS_SUCCESS;
}

void UnloadDriver(DRIVER_OBJECT* driver) {
  if (!driver || driver->DeviceObject) return;  // devices left: it stays
  void* module = nullptr;
  {
    std::lock_guard<std::mutex> lock(LoaderLock());
    auto it = Modules().find(driver);
    if (it == Modules().end()) return;
    module = it->second;
    Modules().erase(it);
  }
  if (driver->DriverUnload) driver->DriverUnload(driver);
  FreeObject(driver);
  ::dlclose(module);
}

}  // namespace kernel
