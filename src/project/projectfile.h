#pragma once
// The project-file object: the name of the project's root node, the errors of
// the last load, and the flag that tells the play logic and the window that a
// project is being opened. Reading and writing the file itself belongs to the
// layer that owns the mode sources.
#include <string>
#include <vector>

#include "base/ansistr.h"

class TTreeStream;

class TProjectFile {
public:
    // Empty texts, no errors, not loading.
    TProjectFile();
    ~TProjectFile();
    TProjectFile(const TProjectFile&) = delete;
    TProjectFile& operator=(const TProjectFile&) = delete;

    AnsiString RootName;               // "prj.root" text + ".V1"
    std::vector<UnicodeString> Errors; // texts of the last load, in order
    UnicodeString LastError;           // last error of a load or save
    UnicodeString FilePath;            // file last loaded or saved
    // True while the window opens a project: trigger mode changes then keep
    // the loaded repeat flags, and the window holds its refresh.
    bool Loading = false;

    // RootName = the message-map text of "prj.root" (empty when the key is
    // missing) followed by ".V1".
    void LoadRootName();
    // RootName + "/".
    UnicodeString BodyNodePath() const;
    void ClearErrors();

    // Reading and writing the whole project. They need the mode sources and
    // are defined with them (modes/projectfile.cpp); include
    // "modes/projectfile.h" to call them.
    bool Load(const UnicodeString& path);
    bool Save(const UnicodeString& path);
    // The bytes Save would write for the model as it is, without writing
    // them; false (reason in LastError) when Save would fail to write it.
    bool Render(std::string& bytes);
    bool WriteTree(TTreeStream* root);
    bool ReadTree(TTreeStream* root);
    void UpgradeOldFile();
};

// The one project-file object.
extern TProjectFile ProjectFile;
