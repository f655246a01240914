#include <QWidget>
#include "cmdline/cmd_sibling.h"
#include "DAO/dao_through.h"
