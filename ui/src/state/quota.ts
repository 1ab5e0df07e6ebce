import { quotaFigure } from '../login/client';
import { CONFIGURE } from '../text';

const grouped = new Intl.NumberFormat('zh-CN', { useGrouping: true, maximumFractionDigits: 0 });

/** The account chip's quota line; the remaining figure is derived when the service left it out. */
export function quotaText(quota: number | null, usedQuota: number | null, remainingQuota: number | null): string {
  const total = quotaFigure(quota);
  const used = quotaFigure(usedQuota);
  let remaining = quotaFigure(remainingQuota);
  if (remaining === null && total !== null && used !== null && total >= used) remaining = total - used;
  if (total === null || remaining === null) return CONFIGURE.quotaUnavailable;
  return CONFIGURE.quota(grouped.format(remaining), grouped.format(total));
}
