#include "project/projectfile.h"

#include "base/msgmap.h"

TProjectFile ProjectFile;

TProjectFile::TProjectFile() = default;

TProjectFile::~TProjectFile() { ClearErrors(); }

void TProjectFile::LoadRootName()
{
    // find() rather than operator[]: reading the name must not add the key.
    const auto it = MsgMap.Texts.find("prj.root");
    RootName = (it != MsgMap.Texts.end() ? it->second : AnsiString()) + ".V1";
}

UnicodeString TProjectFile::BodyNodePath() const { return RootName + "/"; }

void TProjectFile::ClearErrors() { Errors.clear(); }
