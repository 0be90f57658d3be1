import {
  Ban,
  Briefcase,
  CircleCheck,
  CircleExclamationPoint,
  Clock,
  Download,
  Play,
  Search,
  Trash,
  Upload,
} from 'lucide-react';
import type { LucideIcon } from 'lucide-react';
import { cx } from '../../components/cx';

const TYPE_ICONS: Record<string, LucideIcon> = {
  backup: Upload,
  restore: Download,
  prune: Trash,
  check: Search,
};

export function JobTypeIcon({ type, className }: { type?: string; className?: string }) {
  const Icon = TYPE_ICONS[type ?? ''] ?? Briefcase;
  return <Icon className={className} aria-hidden="true" />;
}

const STATUS_ICONS: Record<string, [LucideIcon, string]> = {
  running: [Play, 'text-blue-600 dark:text-blue-400'],
  pending: [Clock, 'text-slate-500 dark:text-slate-400'],
  completed: [CircleCheck, 'text-green-600 dark:text-green-400'],
  failed: [CircleExclamationPoint, 'text-red-600 dark:text-red-400'],
  cancelled: [Ban, 'text-slate-500 dark:text-slate-400'],
};

export function JobStatusIcon({ status, className }: { status?: string; className?: string }) {
  const [Icon, tone] = STATUS_ICONS[status ?? ''] ?? [Clock, 'text-slate-500 dark:text-slate-400'];
  return <Icon className={cx(tone, className)} aria-hidden="true" />;
}
