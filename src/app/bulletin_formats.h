// The export formats: one rendering each of the same exported bulletin.
#pragma once

#include <string>

#include "app/bulletin_export.h"

struct BulletinFormat {
    const char* name;                                   // as given to --format
    std::string (*render)(const ExportedBulletin& bulletin);
    Charset caller;                                 // the line renderBulletin prints to
};

// The format of that name; null when there is none.
const BulletinFormat* findBulletinFormat(const std::string& name);

// The five renderings.
std::string renderAns(const ExportedBulletin& bulletin);    // the caller's bytes
std::string renderUtf8(const ExportedBulletin& bulletin);   // a UTF-8 caller's, CP437 text as UTF-8
std::string renderText(const ExportedBulletin& bulletin);   // the screen's rows, UTF-8, LF
std::string renderJson(const ExportedBulletin& bulletin);   // ranking and totals as data
std::string renderHtml(const ExportedBulletin& bulletin);   // one standalone page
