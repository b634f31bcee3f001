#ifndef PGMENU_MENU_MENU_CHOICE_H_
#define PGMENU_MENU_MENU_CHOICE_H_

// The menu's selection numbers; the one place that knows them.
enum class MenuChoice : int {
  kConnect = 1,
  kQueryRowData = 2,
  kInsertQuery = 3,
  kUpdateQuery = 4,
  kDeleteQuery = 5,
  kAlterQuery = 6,
  kExit = 7,
};

#endif  // PGMENU_MENU_MENU_CHOICE_H_
