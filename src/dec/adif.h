/* The ADIF header parser and the program config elements it carries. */
#ifndef AACD_DEC_ADIF_H
#define AACD_DEC_ADIF_H

#include "aacd_types.h"

enum {
  /* The ADIF program config array could not be allocated. */
  AACD_ADIF_NO_MEMORY = -3,
};

/* Parses an ADIF header from the reader's position into `header`, with its program config
 * elements in an array allocated through the host's memory functions, which the instance owns.
 * 1 on success; -1 for a rejected or incomplete header (nothing is kept); AACD_ADIF_NO_MEMORY. */
int get_adif_header(AACDecInstance *dec, HeaderInfo *header);

/* Reads one program_config_element from its element_instance_tag on; -1 when rejected. */
int get_prog_config(AACDecInstance *dec, ProgConfig *config);

/* Reads the tags of list->count entries (at most 16), each after its flag bit if withFlags. */
void get_ele_list(AACDecInstance *dec, EleList *list, int withFlags);

#endif
