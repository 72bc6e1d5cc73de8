#pragma once
// State of the stand-in that lives as long as the process: made on first
// use in static storage, never destroyed. Making it takes no memory of its
// own (only what T's constructor takes), so that its first use may come
// where no exception may pass (a platform hook, a count of a lack of
// memory); and a library unloaded late at exit still finds it whole.
#include <new>

namespace testhost {

template <class T>
T& processState() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* made = new (storage) T();
  return *made;
}

}  // namespace testhost
