#pragma once

#include "workspace/ProjectWorkspace.h"

#include <string>
#include <vector>

namespace lumo {

class UserPrompt;

// What the project tree has selected when a remove command runs.
struct TreeSelection {
    enum class Kind { None, Root, SourceFile, HeaderFile, Other };
    Kind kind = Kind::None;
    // Index into sourceFiles or headerFiles.
    std::size_t index = 0;
};

// The user's project operations: New, Open, a dropped project file, Close,
// Project Options and the file commands. They talk to the user only through
// the workspace's UserPrompt and tell the frame through its FrameSink; each
// returns success as the main window expects (it then rebuilds the project
// tree and sets its title).
class ProjectCommands {
public:
    ProjectCommands(ProjectWorkspace& workspace, ProjectBuilder& builder, UserPrompt& prompt,
                    DocumentSet* documents = nullptr);

    bool newProject();
    bool openProject();
    bool dropFiles(const std::vector<std::string>& paths);
    bool closeProject();
    bool editOptions();
    bool addSourceFile();
    bool addHeaderFile();
    bool removeSourceFile(const TreeSelection& selection);
    bool removeHeaderFile(const TreeSelection& selection);

private:
    bool openFrom(const std::string& path);

    ProjectWorkspace& workspace_;
    ProjectBuilder& builder_;
    UserPrompt& prompt_;
    DocumentSet* documents_;
};

// The main window's title: the base title, then " - " and the project folder
// while a project is open.
std::string mainWindowTitle(const std::string& baseTitle, const ProjectWorkspace& workspace);

inline constexpr const char* closeCurrentProjectQuestion = "是否关闭当前工程？";
inline constexpr const char* saveProjectFailedText = "保存工程文件失败";

} // namespace lumo
