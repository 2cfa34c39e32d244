/*
 * Loads the MQTT client library at run time with dlopen and fills a MosquittoLibrary table with
 * function pointers looked up by name. OpenMosquitto looks up every function, refuses the library
 * if any is missing and names the first missing one. It calls lib_init only once the table is
 * complete. LoadMosquitto opens the library on its first call only and returns the same table or
 * failure text after that.
 */
#include "mqtt/MosquittoLibrary.h"

#include <dlfcn.h>

namespace {

// Casts the dlsym result to the pointer's own type. Only the first missing name is recorded, so
// later misses do not replace it.
template <typename Function>
void Resolve(void* handle, const char* name, Function& out, std::string& missing) {
  out = reinterpret_cast<Function>(dlsym(handle, name));
  if (!out && missing.empty()) missing = name;
}

}  // namespace

const MosquittoLibrary* OpenMosquitto(const char* file, std::string& error) {
  // RTLD_NOW makes missing dependencies fail here instead of at a first call; RTLD_LOCAL keeps the
  // library's symbols from other modules.
  void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    error = why ? why : std::string("cannot open ") + file;
    return nullptr;
  }
  auto* lib = new MosquittoLibrary{};
  std::string missing;
  Resolve(handle, "mosquitto_lib_init", lib->lib_init, missing);
  Resolve(handle, "mosquitto_strerror", lib->strerror, missing);
  Resolve(handle, "mosquitto_pub_topic_check", lib->pub_topic_check, missing);
  Resolve(handle, "mosquitto_new", lib->new_client, missing);
  Resolve(handle, "mosquitto_destroy", lib->destroy, missing);
  Resolve(handle, "mosquitto_int_option", lib->int_option, missing);
  Resolve(handle, "mosquitto_max_inflight_messages_set", lib->max_inflight_messages_set, missing);
  Resolve(handle, "mosquitto_connect_callback_set", lib->connect_callback_set, missing);
  Resolve(handle, "mosquitto_disconnect_callback_set", lib->disconnect_callback_set, missing);
  Resolve(handle, "mosquitto_publish_callback_set", lib->publish_callback_set, missing);
  Resolve(handle, "mosquitto_username_pw_set", lib->username_pw_set, missing);
  Resolve(handle, "mosquitto_will_set", lib->will_set, missing);
  Resolve(handle, "mosquitto_tls_set", lib->tls_set, missing);
  Resolve(handle, "mosquitto_connect_async", lib->connect_async, missing);
  Resolve(handle, "mosquitto_disconnect", lib->disconnect, missing);
  Resolve(handle, "mosquitto_socket", lib->socket, missing);
  Resolve(handle, "mosquitto_loop", lib->loop, missing);
  Resolve(handle, "mosquitto_loop_read", lib->loop_read, missing);
  Resolve(handle, "mosquitto_loop_write", lib->loop_write, missing);
  Resolve(handle, "mosquitto_loop_misc", lib->loop_misc, missing);
  Resolve(handle, "mosquitto_want_write", lib->want_write, missing);
  Resolve(handle, "mosquitto_publish", lib->publish, missing);
  Resolve(handle, "mosquitto_subscribe", lib->subscribe, missing);
  Resolve(handle, "mosquitto_message_callback_set", lib->message_callback_set, missing);
  // On a miss the table is freed and the handle closed, so a failed open keeps nothing loaded.
  if (!missing.empty()) {
    error = std::string(file) + " has no " + missing;
    delete lib;
    dlclose(handle);
    return nullptr;
  }
  lib->lib_init();
  return lib;
}

const MosquittoLibrary* LoadMosquitto(std::string& error) {
  // Function-local statics are set up once, on the first call, so a failed load is not tried
  // again; later calls copy the same failure text.
  static std::string failure;
  static const MosquittoLibrary* const lib = OpenMosquitto("libmosquitto.so.1", failure);
  if (!lib) error = failure;
  return lib;
}
