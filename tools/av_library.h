// libavformat, libavcodec and libavutil, loaded when an input needs them (a container, or a
// look at what an input is) rather than at start-up: they bring some hundred libraries with
// them, whose loading would cost a plain AAC decode more than its output does.
#ifndef AACDEC_AV_LIBRARY_H
#define AACDEC_AV_LIBRARY_H

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <string>

namespace aacdec {

// The functions aacdec calls, with the types of their declarations.
struct AvLibrary {
  decltype(&::av_dict_free) dict_free;
  decltype(&::av_dict_set) dict_set;
  decltype(&::av_free) free;
  decltype(&::av_freep) freep;
  decltype(&::av_log_set_level) log_set_level;
  decltype(&::av_malloc) malloc;
  decltype(&::av_packet_alloc) packet_alloc;
  decltype(&::av_packet_clone) packet_clone;
  decltype(&::av_packet_free) packet_free;
  decltype(&::av_packet_get_side_data) packet_get_side_data;
  decltype(&::av_packet_move_ref) packet_move_ref;
  decltype(&::av_packet_unref) packet_unref;
  decltype(&::av_probe_input_format3) probe_input_format3;
  decltype(&::av_read_frame) read_frame;
  decltype(&::av_seek_frame) seek_frame;
  decltype(&::av_strerror) strerror;
  decltype(&::avcodec_get_name) codec_get_name;
  decltype(&::avformat_alloc_context) format_alloc_context;
  decltype(&::avformat_close_input) format_close_input;
  decltype(&::avformat_open_input) format_open_input;
  decltype(&::avio_alloc_context) io_alloc_context;
  decltype(&::avio_context_free) io_context_free;
  decltype(&::avio_size) io_size;
  decltype(&::avio_seek) io_seek;
};

// Loads the libraries of the versions aacdec was built against, once; nullptr with `error` set
// when they cannot be loaded.
const AvLibrary *av_library(std::string &error);

// What libavformat prints: errors, or nothing (--quiet). Kept for when it is loaded.
void set_av_log_quiet(bool quiet);

} // namespace aacdec

#endif
