/*
 * Runs the shared start of each gallery program: it reads the two folder flags, stops with a usage
 * line if either is missing, and only then points the note dialog and language pack at the data
 * folder before installing translation and skin.
 */
#include "gallery_common.h"

#include <QDir>
#include <cstdio>

#include "controls/skin_look.h"
#include "i18n/language.h"
#include "i18n/qt/toolkit_translation.h"
#include "screens/note_dlg.h"

namespace brevant {

std::optional<GalleryFolders> StartGallery(QApplication& app, int argc, char** argv,
                                           const char* program) {
  GalleryFolders folders;
  // Stopping at i + 1 < argc means every flag has a value to take. A trailing flag with nothing
  // after it is ignored, and if a flag repeats, the last value wins.
  for (int i = 1; i + 1 < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg == QLatin1String("--data"))
      folders.data = QString::fromLocal8Bit(argv[++i]);
    else if (arg == QLatin1String("--out"))
      folders.out = QString::fromLocal8Bit(argv[++i]);
  }
  if (folders.data.isEmpty() || folders.out.isEmpty()) {
    std::fprintf(stderr, "usage: %s --data DIR --out DIR\n", program);
    return std::nullopt;
  }
  QDir().mkpath(folders.out);
  CNoteDlg::SetDirectory(folders.data.toStdString());
  InitLanguage(folders.data.toStdString());
  InstallToolkitTranslation(app);
  InstallSkinLook();
  return folders;
}

}  // namespace brevant
