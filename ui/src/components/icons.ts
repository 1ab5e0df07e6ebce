// Icons are imported one file each (see the alias in vite.config.ts).
export { default as ArrowLeft } from 'lucide-preact/icons/arrow-left';
export { default as ArrowRight } from 'lucide-preact/icons/arrow-right';
export { default as Check } from 'lucide-preact/icons/check';
export { default as LockKeyhole } from 'lucide-preact/icons/lock-keyhole';
export { default as LogIn } from 'lucide-preact/icons/log-in';
export { default as ShieldCheck } from 'lucide-preact/icons/shield-check';
export { default as Sparkles } from 'lucide-preact/icons/sparkles';
export { default as User } from 'lucide-preact/icons/user';
export { default as X } from 'lucide-preact/icons/x';
