#pragma once
// Members of a service's reply that are taken when they fit and left at their
// default otherwise: for services (and files) that give no guarantee of their
// members' types, where a member of the wrong type is no reason to refuse the
// rest. Readers over these go through read_reply (reply_reading.h).
//
//   Loose<T>        T when its codec reads the value; else T{}
//   LooseObject<R>  a record read when the value is an object; else R{}
//   Given<T>        whether the key was there at all, null included, and its
//                   value read as Loose<T>
//
// None ever fails, so a description made of them reads any JSON. Pure.

#include <string>
#include <utility>

#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::net {

template <class T>
struct Loose {
  T value{};
};

template <class R>
struct LooseObject {
  R value{};
};

template <class T>
struct Given {
  bool given = false;  // set when the key is met (a Defaulted field reads nothing when absent)
  T value{};
};

}  // namespace zelvane::net

namespace zelvane::project_model {

template <class T>
struct Codec<net::Loose<T>> {
  template <class Src>
  static bool read(net::Loose<T>& out, const Src& src, ReadContext& ctx) {
    ReadContext trial;
    trial.buffered = ctx.buffered;
    if (!Codec<T>::read(out.value, src, trial)) out.value = T{};
    return true;
  }
  static JsonValue write(const net::Loose<T>& v) { return Codec<T>::write(v.value); }
  static void write_text(const net::Loose<T>& v, std::string& out) { Codec<T>::write_text(v.value, out); }
};

template <class R>
struct Codec<net::LooseObject<R>> {
  template <class Src>
  static bool read(net::LooseObject<R>& out, const Src& src, ReadContext& ctx) {
    ReadContext trial;
    trial.buffered = ctx.buffered;
    if (src.kind() != ValueKind::Object || !Codec<R>::read(out.value, src, trial)) out.value = R{};
    return true;
  }
  static JsonValue write(const net::LooseObject<R>& v) { return Codec<R>::write(v.value); }
  static void write_text(const net::LooseObject<R>& v, std::string& out) { Codec<R>::write_text(v.value, out); }
};

template <class T>
struct Codec<net::Given<T>> {
  template <class Src>
  static bool read(net::Given<T>& out, const Src& src, ReadContext& ctx) {
    out.given = true;
    net::Loose<T> loose;
    Codec<net::Loose<T>>::read(loose, src, ctx);
    out.value = std::move(loose.value);
    return true;
  }
  static JsonValue write(const net::Given<T>& v) { return Codec<T>::write(v.value); }
  static void write_text(const net::Given<T>& v, std::string& out) { Codec<T>::write_text(v.value, out); }
};

}  // namespace zelvane::project_model
