#pragma once
// Members of a service's reply that are taken when they fit and left at their
// default otherwise: the stock libraries and the production status file give
// no guarantee of their members' types, and a member of the wrong type is no
// reason to refuse the rest. Readers over these go through net::read_reply.
//
//   Loose<T>        T when its codec reads the value; else T{}
//   LooseObject<R>  a record read when the value is an object; else R{}
//
// Neither ever fails, so a description made of them reads any JSON. Pure.

#include <string>

#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::cloud_services {

template <class T>
struct Loose {
  T value{};
};

template <class R>
struct LooseObject {
  R value{};
};

}  // namespace zelvane::cloud_services

namespace zelvane::project_model {

template <class T>
struct Codec<cloud_services::Loose<T>> {
  template <class Src>
  static bool read(cloud_services::Loose<T>& out, const Src& src, ReadContext& ctx) {
    ReadContext trial;
    trial.buffered = ctx.buffered;
    if (!Codec<T>::read(out.value, src, trial)) out.value = T{};
    return true;
  }
  static JsonValue write(const cloud_services::Loose<T>& v) { return Codec<T>::write(v.value); }
  static void write_text(const cloud_services::Loose<T>& v, std::string& out) { Codec<T>::write_text(v.value, out); }
};

template <class R>
struct Codec<cloud_services::LooseObject<R>> {
  template <class Src>
  static bool read(cloud_services::LooseObject<R>& out, const Src& src, ReadContext& ctx) {
    ReadContext trial;
    trial.buffered = ctx.buffered;
    if (src.kind() != ValueKind::Object || !Codec<R>::read(out.value, src, trial)) out.value = R{};
    return true;
  }
  static JsonValue write(const cloud_services::LooseObject<R>& v) { return Codec<R>::write(v.value); }
  static void write_text(const cloud_services::LooseObject<R>& v, std::string& out) {
    Codec<R>::write_text(v.value, out);
  }
};

}  // namespace zelvane::project_model
