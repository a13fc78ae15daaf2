#pragma once
// Defines the declared codec of a record type (ZELVANE_DECLARE_RECORD_CODEC)
// from its description: both readers and both writers. Codecs whose reading or
// text writing is not the description's alone are defined by hand.

#include "zelvane/project_model/record_codecs.h"

#define ZELVANE_DEFINE_RECORD_CODEC(TYPE, DESC)                                           \
  bool Codec<TYPE>::read(TYPE& out, const JsonView& src, ReadContext& ctx) {              \
    return read_record(DESC, out, src, ctx);                                              \
  }                                                                                       \
  bool Codec<TYPE>::read(TYPE& out, const BufferedView& src, ReadContext& ctx) {          \
    return read_record(DESC, out, src, ctx);                                              \
  }                                                                                       \
  JsonValue Codec<TYPE>::write(const TYPE& record) { return write_record(DESC, record); } \
  void Codec<TYPE>::write_text(const TYPE& record, std::string& out, KeyOrder order) {    \
    write_record_text(DESC, record, out, order);                                          \
  }
