#pragma once

#include <xlsxwriter.h>
#include <zip.h>

// libxlsxwriter and libzip, loaded when a workbook is first written or read.
// The program starts without them: with the libraries they pull in (libcrypto
// among them) they took milliseconds of every start, for a feature used now
// and then. A library that cannot be loaded fails that workbook with a clear
// error, and nothing else.
namespace spreadsheet::libraries {

#define QUORVEL_XLSXWRITER_FUNCTIONS(X)                                                                         \
    X(lxw_strerror) X(workbook_new_opt) X(workbook_add_worksheet) X(workbook_add_format)                          \
    X(workbook_validate_sheet_name) X(workbook_close) X(worksheet_activate) X(worksheet_set_column)               \
    X(worksheet_write_boolean) X(worksheet_write_number) X(worksheet_write_string) X(format_set_bold)             \
    X(format_set_font_color) X(format_set_pattern) X(format_set_bg_color) X(format_set_num_format)

#define QUORVEL_LIBZIP_FUNCTIONS(X)                                                                             \
    X(zip_error_init) X(zip_error_fini) X(zip_source_buffer_create) X(zip_source_free) X(zip_open_from_source)    \
    X(zip_discard) X(zip_get_num_entries) X(zip_name_locate) X(zip_stat_init) X(zip_stat_index) X(zip_fopen_index) \
    X(zip_fread) X(zip_fclose)

#define QUORVEL_DECLARE_FUNCTION(name) decltype(&::name) name = nullptr;

struct Xlsxwriter {
    QUORVEL_XLSXWRITER_FUNCTIONS(QUORVEL_DECLARE_FUNCTION)
};

struct Libzip {
    QUORVEL_LIBZIP_FUNCTIONS(QUORVEL_DECLARE_FUNCTION)
};

#undef QUORVEL_DECLARE_FUNCTION

// The loaded library's functions; rt::StateError when it cannot be loaded.
// Loaded once per process, on whichever thread asks first.
const Xlsxwriter& xlsxwriter();
const Libzip& libzip();

}  // namespace spreadsheet::libraries
