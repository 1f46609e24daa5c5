// The demonstration pictures of the form windows: a page of a filled form as the form page view paints it
// (its background from the page background cache, then its fields) at a zoom, written to PNG by the
// formdemo program and looked at by its developers. Used by documents/demo/formdemo.cpp.
#pragma once

#include <QImage>

namespace kv {

class OXNFormReportData;

// Page index of the form at zoom (1 = 100 %, at 96 screen pixels to the inch), as large as the page's
// background (TFormViewBitmaps::PageSize).
QImage RenderFormPage(OXNFormReportData& form, int index, double zoom);

}  // namespace kv
