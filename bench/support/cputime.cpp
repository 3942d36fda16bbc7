/*
 * Reads running CPU totals from getrusage or /proc, so a caller takes one reading before the work
 * and one after, and subtracts.
 */
#include "bench/support/cputime.h"

#include <QFile>
#include <QList>

#include <sys/resource.h>
#include <unistd.h>

double CpuSeconds(int nWho)
{
    rusage u{};
    getrusage(nWho, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ProcessCpuSeconds(qint64 nPid)
{
    QFile stat(QString("/proc/%1/stat").arg(nPid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name in parentheses: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // The cut puts field 3 at index 0, so utime is at 11 and stime at 12.
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}
